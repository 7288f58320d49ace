"""wardctl as scripts and timers use it: JSON output read back by Python's json, urlwatch lists in
and out (the Debian urlwatch loads what is written), the queued mail sent without a display
against a real SMTP server on loopback, and the systemd user units.

Run by CTest with WARDLET_BIN_DIR (the built programs), WARDLET_SOURCE_DIR and
WARDLET_UNIT_DIR (the units configured for the build tree); WARDLET_WITHOUT_QT=1 in a build
without the window programs."""
import base64
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

BIN = os.environ["WARDLET_BIN_DIR"]
SOURCE = os.environ["WARDLET_SOURCE_DIR"]
UNITS = os.environ["WARDLET_UNIT_DIR"]
DATA = os.path.join(SOURCE, "tests", "monitor", "app", "data")
PYTHON = "/usr/bin/python3"
# A build without Qt has neither the mailer nor the units.
WITHOUT_QT = os.environ.get("WARDLET_WITHOUT_QT") == "1"


class DataHome(unittest.TestCase):
    """Each test gets its own XDG_DATA_HOME and an environment without any display."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wardctl-scripting-")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env["XDG_DATA_HOME"] = os.path.join(self.tmp, "data")
        self.env["HOME"] = os.path.join(self.tmp, "home")
        self.env["TZ"] = "Europe/Berlin"
        os.makedirs(self.env["HOME"])
        self.folder = os.path.join(self.tmp, "data", "Calvorne", "Wardlet")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def wardctl(self, *args, expect=0):
        run = subprocess.run([os.path.join(BIN, "wardctl"), *args], env=self.env,
                             capture_output=True, timeout=120)
        if expect is not None:
            self.assertEqual(run.returncode, expect, run.stderr.decode(errors="replace"))
        return run

    def file(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return path

    def names(self):
        return [d["name"] for d in json.loads(self.wardctl("list", "--json").stdout)]


class JsonOutput(DataHome):
    ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")

    def test_every_field_of_awkward_texts_comes_back(self):
        name = "Caf\u00e9 'Zur Post' \u2014 \u65e5\u672c"
        self.wardctl("add", "--type", "web-page", "--name", name, "--location",
                     "example.com/q?a=\"1\"&b=\\2", "--count", 'say "hi" \\ there')
        self.wardctl("add", "--type", "web-page", "--name", "Middle", "--location", "example.org",
                     "--middle", "<b>\"", "\\</b>", "--user", "u\u00e4", "--password", "p\"w\\")
        # A name stored in another encoding than UTF-8 must not break the output.
        self.wardctl("add", "--type", "local-file", "--name", b"Latin \xe9t\xe9",
                     "--location", "/etc/hostname")
        listed = json.loads(self.wardctl("list", "--json").stdout)
        self.assertEqual([d["name"] for d in listed], [name, "Latin \ufffdt\ufffd", "Middle"])
        shown = json.loads(self.wardctl("show", name, "--json").stdout)
        self.assertEqual(shown, listed[0])
        self.assertEqual(shown["location"], "http://example.com/q?a=\"1\"&b=\\2")
        self.assertEqual(shown["countString"], 'say "hi" \\ there')
        self.assertEqual((shown["useCount"], shown["useMiddle"], shown["useAccount"]), (1, 0, 0))
        self.assertEqual((shown["type"], shown["typeText"]), (0, "Web Page"))
        self.assertEqual((shown["status"], shown["statusText"]), (4, "Waiting to retrieve..."))
        self.assertIsNone(shown["lastCheck"])
        middle = json.loads(self.wardctl("show", "Middle", "--json").stdout)
        self.assertEqual((middle["middleStart"], middle["middleEnd"]), ("<b>\"", "\\</b>"))
        self.assertEqual((middle["userName"], middle["password"]), ("u\u00e4", "p\"w\\"))
        self.assertEqual(len(shown), 17)  # every field of the record, type and status twice

    def test_check_prints_one_object_per_ended_check_with_local_times(self):
        watched = self.file("watched.txt", "one")
        self.wardctl("add", "--type", "local-file", "--name", "Notes \"draft\"", "--location",
                     watched, expect=65)  # a double quote is not allowed in a name
        self.wardctl("add", "--type", "local-file", "--name", "Notes 'draft'", "--location",
                     watched)
        self.wardctl("add", "--type", "local-file", "--name", "Gone", "--location",
                     os.path.join(self.tmp, "missing.txt"))
        run = self.wardctl("check", "--all", "--json", expect=2)
        lines = run.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        ended = {o["name"]: o for o in map(json.loads, lines)}
        self.assertEqual(set(ended), {"Notes 'draft'", "Gone"})
        self.assertEqual((ended["Gone"]["status"], ended["Gone"]["statusText"]),
                         (3, "** Unable to retrieve"))
        for o in ended.values():
            self.assertRegex(o["lastCheck"], self.ISO)
            self.assertEqual(set(o), {"name", "status", "statusText", "lastCheck"})
        # The stored "YYYY/MM/DD [hh:mm:ss]" is the same moment, with Berlin's winter offset.
        shown = json.loads(self.wardctl("show", "Gone", "--json").stdout)
        stamp = shown["lastCheckText"]
        expected = "%s-%s-%sT%s+01:00" % (stamp[0:4], stamp[5:7], stamp[8:10], stamp[12:20])
        self.assertEqual(shown["lastCheck"], expected)
        self.assertEqual(ended["Gone"]["lastCheck"], expected)

    def test_json_takes_no_other_arguments(self):
        self.assertIn(b"list takes no arguments", self.wardctl("list", "--jsn", expect=64).stderr)
        self.wardctl("show", "--json", expect=64)


class UrlwatchImport(DataHome):
    REPORT = [
        "added\tDebian security advisories\thttps://www.debian.org/security/",
        "added\tKernel releases\thttps://www.kernel.org/",
        "added\texample.org_status\thttps://example.org/status",
        "added\tPrice of the e-bike\thttps://shop.example.com/bikes/e-trekking-7?colour=green",
        "added\tRelease notes (text only)\thttps://example.com/release-notes.html",
        "skipped\tOnly the version line\tfilter grep: keeps only matching lines; Wardlet's "
        "filters can only leave lines out",
        "added\tCase-free grep\thttps://example.com/news",
        "skipped\tHash of the page\tfilter sha1sum: has no counterpart in Wardlet",
        "skipped\tDisk space on the server\tcommand jobs (command:) are not supported",
        "skipped\tPage in a real browser\tbrowser jobs (navigate:) are not supported",
        "skipped\tSearch form\tmethod: is not supported",
        "skipped\tWith a token\theaders: is not supported",
        "skipped\tForgotten option\tunknown key frobnicate:",
        "added\tCaf\u00e9 menu \u2014 \u00dcn\u00efcode\thttps://caf\u00e9.example.com/menu",
        "added\ta_b_ c_d\thttps://example.com/odd-name",
        "added\tKernel releases (2)\thttps://www.kernel.org/category/releases.html",
        "added\tKERNEL RELEASES (3)\thttps://www.kernel.org/feeds/kdist.xml",
        "skipped\tSame page again\t\"Debian security advisories\" already watches "
        "https://www.debian.org/security/",
        "added\tPrivate wiki\thttps://wiki.example.net/Changes",
        "added\tMirror listing\tftp://ftp.example.org/pub/README",
        "added\tLocal hosts file\t/etc/hosts",
        "skipped\tRelative file\tthe file URL does not name an absolute path",
        "skipped\tGopher hole\tURLs of the scheme gopher: are not supported",
        "skipped\tjob 24\tmalformed job: not a set of \"key: value\" lines",
        "skipped\tNo address at all\tmalformed job: it has no url:",
        "added\tA timeout is fine\thttps://example.com/slow",
    ]

    def test_a_real_list_comes_in_with_the_skipped_jobs_and_their_reasons(self):
        urls = os.path.join(DATA, "urls.yaml")
        dry = self.wardctl("import", "urlwatch", urls, "--dry-run").stdout.decode().splitlines()
        self.assertEqual(dry[:-1], [l.replace("added\t", "add\t", 1) for l in self.REPORT])
        self.assertEqual(dry[-1], "14 to add, 12 skipped (dry run: nothing was changed).")
        self.assertFalse(os.path.exists(self.folder) and
                         [f for f in os.listdir(self.folder) if f.endswith(".data")])
        done = self.wardctl("import", "urlwatch", urls).stdout.decode().splitlines()
        self.assertEqual(done, self.REPORT + ["14 added, 12 skipped."])
        wiki = json.loads(self.wardctl("show", "Private wiki", "--json").stdout)
        self.assertEqual((wiki["useAccount"], wiki["userName"], wiki["password"]),
                         (1, "alice", "s:cret@x"))
        self.assertEqual(json.loads(self.wardctl("show", "Mirror listing", "--json").stdout)
                         ["typeText"], "FTP File")
        # Brought in again, every job is already watched: nothing is added twice.
        again = self.wardctl("import", "urlwatch", urls).stdout.decode().splitlines()
        self.assertEqual(again[-1], "0 added, 26 skipped.")
        self.assertEqual(len(self.names()), 14)
        # The filter: steps came in as the documents' filters.
        shown = self.wardctl("show", "Release notes (text only)").stdout.decode()
        self.assertIn('xpath: //div[@id="notes"]\ntextOnly: 1\n', shown)
        shown = self.wardctl("show", "Case-free grep").stdout.decode()
        self.assertIn("textOnly: 1\nignore: wardlet\n", shown)

    def test_a_bad_file_imports_nothing(self):
        self.wardctl("add", "--type", "web-page", "--name", "Kept", "--location", "example.com")
        broken = self.file("broken.yaml", "name: One\nurl: https://one.example/\n---\n"
                           "name: Two\nurl: \"https://two.example/\n---\nname: Three\n")
        run = self.wardctl("import", "urlwatch", broken, expect=65)
        self.assertEqual(run.stdout, b"")
        self.assertRegex(run.stderr.decode(), r"not YAML: .*\(line \d+, column \d+\); "
                                              r"nothing was imported\.\n$")
        self.wardctl("import", "urlwatch", os.path.join(self.tmp, "absent.yaml"), expect=65)
        self.assertEqual(self.names(), ["Kept"])

    def test_a_document_that_cannot_be_written_takes_back_the_others(self):
        listed = self.file("list.txt", "# bookmarks\nhttps://one.example/\n\n  http://two.example/a/ \n"
                           "https://three.example/\nmailto:me@example.org\n"
                           "gopher://bob:hunter2@hole.example/\nhttps://carol:pw@four.example/x\n")
        self.wardctl("list")  # makes the data folder
        # A folder where the second record file has to go: its write fails after the first.
        os.makedirs(os.path.join(self.folder, "two.example_a.data", "in the way"))
        run = self.wardctl("import", "list", listed, expect=74)
        self.assertIn(b"nothing was imported", run.stderr)
        self.assertEqual(self.names(), [])
        self.assertEqual(sorted(f for f in os.listdir(self.folder) if f.endswith(".data")),
                         ["two.example_a.data"])
        shutil.rmtree(os.path.join(self.folder, "two.example_a.data"))
        done = self.wardctl("import", "list", listed).stdout.decode().splitlines()
        self.assertEqual(done, ["added\tone.example\thttps://one.example/",
                                "added\ttwo.example_a\thttp://two.example/a/",
                                "added\tthree.example\thttps://three.example/",
                                "skipped\tmailto:me@example.org\tURLs of the scheme mailto: "
                                "are not supported",
                                # A password is printed neither in a report nor in a name.
                                "skipped\tgopher://hole.example/\tURLs of the scheme gopher: "
                                "are not supported",
                                "added\tfour.example_x\thttps://four.example/x",
                                "4 added, 2 skipped."])

    def test_the_export_is_loaded_by_urlwatch(self):
        self.wardctl("import", "urlwatch", os.path.join(DATA, "urls.yaml"))
        self.wardctl("add", "--type", "web-page", "--name", "Counted \u00e4 'x'", "--location",
                     "example.com/c", "--count", "x")
        run = self.wardctl("export", "urlwatch")
        self.assertEqual(run.stderr.decode().splitlines(), [
            "wardctl: Counted \u00e4 'x': urlwatch has no count or middle method; the whole "
            "document is watched",
            "wardctl: Private wiki: the user name and password are not written",
            "wardctl: Case-free grep: its filters are left out",
            "wardctl: Price of the e-bike: its filters are left out",
            "wardctl: Release notes (text only): its filters are left out"])
        exported = self.file("exported.yaml", run.stdout)
        listing = subprocess.run(["urlwatch", "--urls", exported, "--list"], env=self.env,
                                 capture_output=True, timeout=120)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        jobs = [re.match(r"^\d+: (.*) \( (.*) \)$", l).groups()
                for l in listing.stdout.decode().splitlines() if re.match(r"^\d+: ", l)]
        documents = json.loads(self.wardctl("list", "--json").stdout)
        self.assertEqual(len(jobs), 15)
        urls = dict(jobs)
        self.assertEqual(urls["Local hosts file"], "file:///etc/hosts")
        self.assertEqual(urls["Mirror listing"], "ftp://ftp.example.org/pub/README")
        self.assertEqual(urls["Counted \u00e4 'x'"], "http://example.com/c")
        self.assertEqual(set(urls), {d["name"] for d in documents})
        # And back again: the export is a list wardctl itself takes, every job already watched.
        back = self.wardctl("import", "urlwatch", exported).stdout.decode().splitlines()
        self.assertEqual(back[-1], "0 added, 15 skipped.")


def mail_config(server, to="owner@example.org"):
    """Wardlet.mail as the monitor writes it: 496 bytes, little-endian."""
    return struct.pack("<iii80s80s80s80s80s80si", 1, 1, 0, b"", b"", server.encode(), to.encode(),
                       b"", b"", 0)


class SmtpPeer:
    def __init__(self):
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(SOURCE, "tests", "mailer", "smtp", "smtp_peer.py")],
            stdout=subprocess.PIPE)
        self.pending = b""
        ready = self.line(20)
        assert ready.startswith("READY "), ready
        self.host = "127.0.0.1:" + ready.split()[1]

    def line(self, seconds=5):
        """The next line it printed; "" when none came within `seconds`."""
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            if not select.select([fd], [], [], seconds)[0]:
                return ""
            chunk = os.read(fd, 65536)
            if not chunk:
                return ""
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def messages(self):
        found = []
        while (line := self.line(1)):
            if line.startswith("MESSAGE "):
                found.append(base64.b64decode(line.split()[3]).decode(errors="replace"))
        return found

    def stop(self):
        self.process.kill()
        self.process.wait()


@unittest.skipIf(WITHOUT_QT, "Wardpost is not built without Qt")
class MailWithoutWindow(DataHome):
    def setUp(self):
        super().setUp()
        self.watched = self.file("watched.txt", "first")
        self.wardctl("add", "--type", "local-file", "--name", "Price list", "--location",
                     self.watched)
        self.wardctl("options", "set", "sendEmail", "1")
        self.queue = os.path.join(self.folder, "Wardpost.msg")

    def change_and_check(self, *flags, expect):
        self.wardctl("check", "--all")
        self.file("watched.txt", "second")
        return self.wardctl("check", "--all", *flags, expect=expect)

    def test_check_send_mail_delivers_the_queue_with_no_display(self):
        peer = SmtpPeer()
        self.addCleanup(peer.stop)
        self.file(os.path.join(self.folder, "Wardlet.mail"), mail_config(peer.host))
        run = self.change_and_check("--send-mail", expect=1)  # 1: a document changed
        self.assertRegex(run.stdout.decode(), r"^Price list\t\*\* Changed\t")
        log = run.stderr.decode().splitlines()
        self.assertEqual(log[:3], ["Wardpost: Email configuration file read OK.",
                                   "Wardpost: Connecting to %s..." % peer.host,
                                   "Wardpost: Sending email..."])
        self.assertRegex(log[-1], r"^Wardpost: Done - \d{4}/\d\d/\d\d \[\d\d:\d\d:\d\d\]$")
        messages = peer.messages()
        self.assertEqual(len(messages), 1)
        self.assertIn("Changed: Price list", messages[0])
        self.assertIn("Subject: Wardlet Email Notification", messages[0])
        self.assertFalse(os.path.exists(self.queue))
        # Nothing queued: nothing to send, and the mailer is not even started.
        quiet = self.wardctl("send-mail")
        self.assertEqual((quiet.stdout, quiet.stderr), (b"", b""))

    def test_an_unreachable_server_keeps_every_entry(self):
        with socket_closed_port() as port:
            self.file(os.path.join(self.folder, "Wardlet.mail"), mail_config("127.0.0.1:%d" % port))
            run = self.change_and_check("--send-mail", expect=69)
        with open(self.queue, "rb") as f:
            queued = f.read()
        self.assertIn(b" Changed: Price list\r\r\n", queued)
        self.assertIn(b"Wardpost: Connection failed.", run.stderr)
        self.assertIn(b"wardctl: the queued notifications were not sent (Wardpost ended with "
                      b"status 75); they stay queued.", run.stderr)
        self.assertFalse(os.path.exists(self.queue + ".taken"))

    def test_a_running_mailer_keeps_the_queue_to_itself(self):
        peer = SmtpPeer()
        self.addCleanup(peer.stop)
        self.file(os.path.join(self.folder, "Wardlet.mail"), mail_config(peer.host))
        self.change_and_check(expect=1)
        with open(self.queue, "rb") as f:
            queued = f.read()
        # Another Wardpost holds its run lock while it sends.
        with open(os.path.join(self.folder, "Wardpost.run.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = self.wardctl("send-mail", expect=69)
            fcntl.flock(lock, fcntl.LOCK_UN)
        self.assertIn(b"Wardpost: Another Wardpost is sending the queued notifications; they stay "
                      b"queued.", run.stderr)
        with open(self.queue, "rb") as f:
            self.assertEqual(f.read(), queued)
        self.assertEqual(peer.messages(), [])
        # Once it has ended, the next run sends the same entries once.
        self.wardctl("send-mail")
        self.assertEqual(len(peer.messages()), 1)
        self.assertFalse(os.path.exists(self.queue))

    def test_with_send_email_off_only_an_explicit_send_mail_sends(self):
        peer = SmtpPeer()
        self.addCleanup(peer.stop)
        self.file(os.path.join(self.folder, "Wardlet.mail"), mail_config(peer.host))
        self.wardctl("options", "set", "sendEmail", "0")
        entry = b"2026/12/09 [10:00:00] Changed: Left over\r\r\nhttp://example.com/\r\r\n\r\r\n"
        self.file(self.queue, entry)
        run = self.change_and_check("--send-mail", expect=1)
        self.assertEqual(run.stderr, b"")  # the mailer was not started, as the monitor would not
        with open(self.queue, "rb") as f:
            self.assertEqual(f.read(), entry)
        self.wardctl("send-mail")
        messages = peer.messages()
        self.assertEqual(len(messages), 1)
        self.assertIn("Changed: Left over", messages[0])

    def test_a_running_monitor_makes_the_timer_end_quietly(self):
        with open(os.path.join(self.folder, "Wardlet.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            command = unit_command()
            run = subprocess.run(command, env=self.env, capture_output=True, timeout=120)
        self.assertIn(run.returncode, unit_success_statuses())
        self.assertEqual(run.stdout, b"")
        self.assertEqual(len(run.stderr.decode().splitlines()), 1, run.stderr)
        self.assertIn(b"is in use by another Wardlet program", run.stderr)


class socket_closed_port:
    """A loopback port where nothing listens, for as long as the block runs."""

    def __enter__(self):
        import socket
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        return self.socket.getsockname()[1]

    def __exit__(self, *exc):
        self.socket.close()


def unit_lines(key):
    with open(os.path.join(UNITS, "wardlet-check.service")) as f:
        return [l.split("=", 1)[1].strip() for l in f if l.startswith(key + "=")]


def unit_command():
    return unit_lines("ExecStart")[0].split()


def unit_success_statuses():
    """What systemd counts as success: 0 and the SuccessExitStatus numbers."""
    return {0} | {int(n) for line in unit_lines("SuccessExitStatus") for n in line.split()}


@unittest.skipIf(WITHOUT_QT, "the units are not configured without Qt")
class SystemdUnits(unittest.TestCase):
    def test_the_units_pass_systemd_analyze_verify(self):
        tmp = tempfile.mkdtemp(prefix="wardctl-units-")
        self.addCleanup(shutil.rmtree, tmp, True)
        os.makedirs(os.path.join(tmp, "man", "man1"))
        shutil.copy(os.path.join(SOURCE, "resources", "man", "wardctl.1"),
                    os.path.join(tmp, "man", "man1"))
        runtime = os.path.join(tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, MANPATH=os.path.join(tmp, "man"), XDG_RUNTIME_DIR=runtime)
        units = [os.path.join(UNITS, u) for u in ("wardlet-check.service", "wardlet-check.timer")]
        run = subprocess.run(["systemd-analyze", "verify", "--user", *units], env=env,
                             capture_output=True, timeout=120)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, b""))

    def test_the_service_runs_a_check_pass_with_mail_and_its_statuses_count_as_success(self):
        self.assertEqual(unit_command()[1:], ["check", "--all", "--send-mail"])
        self.assertEqual(unit_success_statuses(), {0, 1, 2, 3, 75})
        with open(os.path.join(UNITS, "wardlet-check.timer")) as f:
            timer = f.read()
        for line in ("OnCalendar=*:0/10", "Persistent=true", "WantedBy=timers.target"):
            self.assertIn(line + "\n", timer)
        self.assertRegex(timer, r"\nRandomizedDelaySec=\S+\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
