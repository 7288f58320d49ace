// The commands that read, copy and open the stored files, and the options and help commands.
#include "monitor/app/document_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <set>
#include <thread>

#include "commands_fixture.h"
#include "common/little_endian.h"
#include "engine_fixture.h"
#include "fake_command_dialogs.h"
#include "file_bytes.h"
#include "monitor/app/open_target.h"

namespace wardlet::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST_F(CommandsTest, SaveAsRefusesWhatWasNotRetrievedAndSavesTheNewContentOfAChange) {
    WriteDocument(DocumentType::WebPage, "down", "http://example.org/",
                  DocumentStatus::Unavailable);
    WriteDocument(DocumentType::WebPage, "waiting", "http://example.org/", DocumentStatus::Waiting);
    WriteDocument(DocumentType::WebPage, "changed", "http://example.org/", DocumentStatus::Changed);
    WriteBytes(data_ / "changed.content", std::string(300000, 'n') + "new content");
    Start();
    for (const char* name : {"down", "waiting"}) {
        Select({name});
        commands_->SaveAs();
        commands_->ContentHeader();
        commands_->ComparedData();
    }
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>(6, kNotRetrieved));
    EXPECT_TRUE(dialogs_.folders.empty());

    TempDir target;
    Select({"changed"});
    commands_->SaveAs();  // cancelled
    dialogs_.saveAs.push_back(target.path() / "saved.html");
    commands_->SaveAs();
    EXPECT_EQ(ReadBytes(target.path() / "saved.html"), ReadBytes(data_ / "changed.content"));
    // The first dialog starts at home, the next where the last path was chosen.
    ASSERT_EQ(dialogs_.folders.size(), 2u);
    EXPECT_EQ(dialogs_.folders[0], std::filesystem::path(getenv("HOME")));
    commands_->SaveAs();
    EXPECT_EQ(dialogs_.folders[2], target.path());
    // Replacing an existing file.
    WriteBytes(target.path() / "old.txt", "old");
    dialogs_.saveAs.push_back(target.path() / "old.txt");
    commands_->SaveAs();
    EXPECT_EQ(ReadBytes(target.path() / "old.txt"), ReadBytes(data_ / "changed.content"));
    EXPECT_EQ(boxes_.shown.size(), 6u);
}

TEST_F(CommandsTest, AFailedSaveAsIsReportedAndLeavesTheTargetAsItWas) {
    WriteDocument(DocumentType::WebPage, "page", "http://example.org/", DocumentStatus::Checked);
    WriteDocument(DocumentType::WebPage, "nocopy", "http://example.org/", DocumentStatus::Checked);
    WriteBytes(data_ / "page.content", "content");
    Start();
    TempDir target;
    Select({"page"});
    auto missing = target.path() / "no such folder" / "x.html";
    dialogs_.saveAs.push_back(missing);
    commands_->SaveAs();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, SaveAsFailedMessage(missing));
    EXPECT_NE(boxes_.shown[0].text.find(missing.string()), std::string::npos);
    EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);

    // No stored copy to save: the existing target keeps its bytes and nothing is left beside it.
    WriteBytes(target.path() / "keep.txt", "keep me");
    Select({"nocopy"});
    dialogs_.saveAs.push_back(target.path() / "keep.txt");
    commands_->SaveAs();
    EXPECT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(ReadBytes(target.path() / "keep.txt"), "keep me");

    if (geteuid() != 0) {  // a read-only folder does not stop root
        chmod(target.path().c_str(), 0500);
        Select({"page"});
        dialogs_.saveAs.push_back(target.path() / "keep.txt");
        commands_->SaveAs();
        chmod(target.path().c_str(), 0700);
        EXPECT_EQ(boxes_.shown.size(), 3u);
        EXPECT_EQ(ReadBytes(target.path() / "keep.txt"), "keep me");
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(CommandsTest, ContentHeaderAndComparedDataViewTheFileTheMethodCompares) {
    WriteDocument(DocumentType::WebPage, "simple", "http://example.org/");
    WriteDocument(DocumentType::WebPage, "count", "http://example.org/", DocumentStatus::Checked,
                  [](DocumentRecord& r) {
                      r.useCount = 1;
                      SetFieldText(r.countString, "x");
                  });
    WriteDocument(DocumentType::WebPage, "middle", "http://example.org/", DocumentStatus::Ready,
                  [](DocumentRecord& r) { r.useMiddle = 1; });
    WriteDocument(DocumentType::WebPage, "gone", "http://example.org/");
    WriteBytes(data_ / "simple.content", "whole");
    WriteBytes(data_ / "middle.content", "whole");
    WriteBytes(data_ / "middle.middle", "part");
    Start();
    for (const char* name : {"simple", "count", "middle", "gone"}) {
        Select({name});
        commands_->ContentHeader();
        commands_->ComparedData();
    }
    EXPECT_THAT(dialogs_.log,
                ElementsAre("data simple.content", "data simple.content", "data count.content",
                            "count " + std::to_string(IndexOf("count")), "data middle.content",
                            "data middle.middle", "data gone.content", "data gone.content"));
    // The count document has no stored copy: only its Content Header says so.
    EXPECT_THAT(boxes_.Texts(),
                ElementsAre(kCannotOpenSelected, kCannotOpenSelected, kCannotOpenSelected));
    for (const auto& box : boxes_.shown)
        EXPECT_EQ(box.icon, MessageIcon::Stop);
}

TEST_F(CommandsTest, OpenWithTwoRowsOpensBothQuietlyEvenWithoutAStoredCopy) {
    WriteOptions([](MonitorOptions& o) { o.markCheckedOnOpen = 0; });
    WriteDocument(DocumentType::LocalFile, "list", "C:\\data\\list.txt", DocumentStatus::Changed);
    WriteDocument(DocumentType::WebFile, "nocopy", "http://example.org/x.pdf");
    WriteDocument(DocumentType::WebPage, "page", "example.org/p", DocumentStatus::Changed,
                  [](DocumentRecord& r) {
                      r.useAccount = 1;
                      SetFieldText(r.userName, "ann");
                      SetFieldText(r.password, "secret");
                  });
    WriteBytes(data_ / "list.content", "stored");
    Start();
    Select({"list", "nocopy"});
    commands_->Open();
    EXPECT_TRUE(boxes_.shown.empty());
    ASSERT_EQ(opener_.files.size(), 1u);
    EXPECT_EQ(ReadBytes(opener_.files[0]), "stored");
    Select({"nocopy"});
    commands_->Open();
    EXPECT_THAT(boxes_.Texts(), ElementsAre(kNotDownloadedYet));
    Select({"page"});
    commands_->Open();
    EXPECT_THAT(opener_.urls, ElementsAre("http://ann:secret@example.org/p"));
    EXPECT_EQ(StatusOf("page"), DocumentStatus::Changed);  // markCheckedOnOpen 0
}

TEST_F(CommandsTest, CheckSelectedLeavesAChangeAloneUntilItIsMarkedChecked) {
    HttpPeer peer;
    peer.SetPage("p", "page");
    WriteDocument(DocumentType::WebPage, "changed", peer.Url("p"), DocumentStatus::Changed);
    WriteDocument(DocumentType::WebPage, "ready", peer.Url("p"), DocumentStatus::Ready);
    Start();
    Select({"changed"});
    commands_->CheckSelected();
    WaitIdle();
    EXPECT_EQ(peer.Hits("p"), 0u);
    EXPECT_EQ(StatusOf("changed"), DocumentStatus::Changed);
    commands_->MarkChecked();
    EXPECT_EQ(StatusOf("changed"), DocumentStatus::Checked);
    commands_->CheckSelected();
    WaitIdle();
    EXPECT_EQ(peer.Hits("p"), 1u);
    EXPECT_EQ(StatusOf("changed"), DocumentStatus::Ready);  // the first copy of this name
    EXPECT_EQ(StatusOf("ready"), DocumentStatus::Ready);
    EXPECT_EQ(peer.Hits("p"), 1u);  // the unselected one was not checked

    commands_->CheckAll();
    WaitIdle();
    EXPECT_EQ(peer.Hits("p"), 3u);
}

TEST_F(CommandsTest, MarkAllSelectAllAndDeselectAll) {
    WriteDocument(DocumentType::WebPage, "a", "http://example.org/", DocumentStatus::Changed);
    WriteDocument(DocumentType::WebPage, "b", "http://example.org/", DocumentStatus::Unavailable);
    WriteDocument(DocumentType::WebPage, "c", "http://example.org/", DocumentStatus::Ready);
    Start();
    commands_->Run(CommandId::MarkAllChecked);  // no question, no selection needed
    EXPECT_TRUE(boxes_.shown.empty());
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(StatusOf(name), DocumentStatus::Checked) << name;
    // Written at once, as wardctl's mark-checked writes it: a crash cannot bring the alert back.
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(OnDisk(name).status, static_cast<int32_t>(DocumentStatus::Checked)) << name;
    commands_->Run(CommandId::SelectAll);
    EXPECT_EQ(rows_->SelectedCount(), 3u);
    commands_->Run(CommandId::DeselectAll);
    EXPECT_EQ(rows_->SelectedCount(), 0u);
}

TEST_F(CommandsTest, HelpOpensTheSitesPagesAndTheInstalledManualAboutShowsTheBox) {
    std::filesystem::create_directories(install_.path() / "manual");
    WriteBytes(install_.path() / "manual" / "manual.html", "<html></html>");
    Start();
    for (CommandId id : {CommandId::HomePage, CommandId::Manual, CommandId::Support})
        commands_->Run(id);
    ASSERT_EQ(opener_.urls.size(), 3u);
    EXPECT_EQ(opener_.urls[0].rfind("https://", 0), 0u);
    EXPECT_EQ(opener_.urls[1], "file://" + (install_.path() / "manual" / "manual.html").string());
    EXPECT_NE(opener_.urls[2], opener_.urls[0]);
    EXPECT_EQ(opener_.urls[2].rfind(opener_.urls[0], 0), 0u);  // one site for both
    commands_->Run(CommandId::About);
    EXPECT_THAT(dialogs_.log, ElementsAre("about"));
}

TEST(ManualFileTest, BesideTheProgramOrInTheSharedFolderOfAnInstall) {
    TempDir prefix;
    auto bin = prefix.path() / "bin";
    std::filesystem::create_directories(bin);
    EXPECT_EQ(ManualFile(bin), bin / "manual" / "manual.html");  // the default when neither is
    auto shared = prefix.path() / "share" / "wardlet" / "manual" / "manual.html";
    std::filesystem::create_directories(shared.parent_path());
    WriteBytes(shared, "x");
    EXPECT_EQ(ManualFile(bin), shared);
    std::filesystem::create_directories(bin / "manual");
    WriteBytes(bin / "manual" / "manual.html", "x");
    EXPECT_EQ(ManualFile(bin), bin / "manual" / "manual.html");
}

TEST_F(CommandsTest, OpenedCopiesGoAtExitAndOldOnesAtTheNextStartButNoDocumentEver) {
    // A document named like an opened copy, and a file of the user's of that shape.
    WriteDocument(DocumentType::LocalFile, "UVP1.tmp_notes", "/srv/notes.txt");
    WriteBytes(data_ / "UVP1.tmp_notes.content", "the notes");
    WriteBytes(data_ / "UVP2A.tmp_mine.txt", "not ours");
    auto opened = data_ / "opened";
    std::filesystem::create_directory(opened);
    WriteBytes(opened / "UVP1F.tmp_old.txt", "opened two days ago");
    WriteBytes(opened / "UVP2A.tmp_recent.txt", "opened an hour ago");
    auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(opened / "UVP1F.tmp_old.txt", now - std::chrono::hours(48));
    std::filesystem::last_write_time(opened / "UVP2A.tmp_recent.txt", now - std::chrono::hours(1));
    Start();
    EXPECT_FALSE(std::filesystem::exists(opened / "UVP1F.tmp_old.txt"));
    EXPECT_TRUE(std::filesystem::exists(opened / "UVP2A.tmp_recent.txt"));
    Select({"UVP1.tmp_notes"});
    commands_->Open();
    ASSERT_EQ(opener_.files.size(), 1u);
    EXPECT_EQ(opener_.files[0].parent_path(), opened);
    EXPECT_EQ(ReadBytes(opener_.files[0]), "the notes");
    commands_->Run(CommandId::Exit);
    ASSERT_TRUE(ui_.PumpUntil([&] { return log_.quit.has_value(); }));
    EXPECT_FALSE(std::filesystem::exists(opener_.files[0]));
    EXPECT_FALSE(std::filesystem::exists(opened / "UVP2A.tmp_recent.txt"));
    for (const char* kept : {"UVP1.tmp_notes.data", "UVP1.tmp_notes.content", "UVP2A.tmp_mine.txt"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_EQ(ReadBytes(data_ / "UVP1.tmp_notes.content"), "the notes");
}

TEST_F(CommandsTest, SaveAsCopiesOffThisThreadAndACancelLeavesTheTargetAsItWas) {
    WriteDocument(DocumentType::LocalFile, "big", "/srv/big.bin", DocumentStatus::Checked);
    std::string stored(3 << 20, 'b');
    WriteBytes(data_ / "big.content", stored);
    Start();
    TempDir target;
    auto saved = target.path() / "saved.bin";
    WriteBytes(saved, "what was there");
    Select({"big"});
    copies_.cancel = true;
    dialogs_.saveAs.push_back(saved);
    commands_->SaveAs();
    EXPECT_EQ(ReadBytes(saved), "what was there");
    EXPECT_TRUE(boxes_.shown.empty());  // a cancel is no failure
    EXPECT_EQ(Entries(target.path()), std::set<std::string>{"saved.bin"});  // nothing beside it

    copies_.cancel = false;
    dialogs_.saveAs.push_back(saved);
    commands_->SaveAs();
    EXPECT_EQ(ReadBytes(saved), stored);
    EXPECT_THAT(copies_.captions, ElementsAre(kSavingCaption, kSavingCaption));
    ASSERT_EQ(copies_.threads.size(), 2u);
    EXPECT_NE(copies_.threads[1], std::this_thread::get_id());
}

TEST_F(CommandsTest, EditingAnUnavailableDocumentChecksItAtOnce) {
    HttpPeer peer;
    peer.SetPage("locked", "behind a password", R"({"auth": "ann:right"})");
    WriteDocument(DocumentType::WebPage, "locked", peer.Url("locked"), DocumentStatus::Unavailable,
                  [](DocumentRecord& r) {
                      r.useAccount = 1;
                      SetFieldText(r.userName, "ann");
                      SetFieldText(r.password, "wrong");
                  });
    WriteBytes(data_ / "locked.content", "an older copy");
    Start();
    Select({"locked"});
    DocumentRecord fixed = Staged(DocumentType::WebPage, "locked", peer.Url("locked"));
    fixed.useAccount = 1;
    SetFieldText(fixed.userName, "ann");
    SetFieldText(fixed.password, "right");
    dialogs_.staged.push_back(fixed);
    commands_->Properties();
    // Not left red until the next periodic pass: fetched now, and compared with the kept copy.
    ASSERT_TRUE(ui_.PumpUntil([&] { return peer.Hits("locked") >= 1; }));
    WaitIdle();
    EXPECT_EQ(StatusOf("locked"), DocumentStatus::Changed);
    EXPECT_EQ(ReadBytes(data_ / "locked.content"), "behind a password");

    // An edit that keeps the copy keeps an unseen change and fetches nothing.
    DocumentRecord renamed = fixed;
    SetFieldText(renamed.name, "renamed");
    dialogs_.staged.push_back(renamed);
    commands_->Properties();
    WaitIdle();
    EXPECT_EQ(StatusOf("renamed"), DocumentStatus::Changed);
    EXPECT_EQ(peer.Hits("locked"), 1u);
}

TEST_F(CommandsTest, OptionsSavesOnlyWhatItsDialogAppliedAndRefusesASecondDialog) {
    Start();
    int dialogs = 0;
    dialogs_.options_ = [&](MonitorOptions& options) {
        ++dialogs;
        commands_->Run(CommandId::Options);  // from the tray, while this one is open
        options.threadCount = 5;
        options.checkPeriodMinutes = 30;
        return dialogs == 1;
    };
    commands_->Run(CommandId::Options);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(doc_->options().threadCount, 5);
    EXPECT_EQ(ReadOptionsFile(data_)->checkPeriodMinutes, 30);
    EXPECT_FALSE(commands_->optionsOpen());
    commands_->Run(CommandId::Options);  // closed again: the next one opens, and is cancelled
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(doc_->options().checkPeriodMinutes, 30);
    EXPECT_EQ(ReadOptionsFile(data_)->threadCount, 5);
}

}  // namespace
}  // namespace wardlet::test
