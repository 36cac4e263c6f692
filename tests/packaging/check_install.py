#!/usr/bin/env python3
"""Installs the build into a temporary DESTDIR, as a package build does, and checks what lands:
the programs, the station's unit, configuration and udev rule, the man pages (in step with the
programs' --help), the docs, and for the desktop its entries, icons, MIME types and AppStream file.
Checks that need a tool the machine lacks (systemd-analyze, gio, ...) are skipped and said so."""

import argparse
import gzip
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}")


def skip(message):
    print(f"skipped: {message}")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def options_of(help_text):
    """The long options a --help text offers: those in its left column, not those its
    descriptions mention."""
    options = set()
    for line in help_text.splitlines():
        column = re.match(r"^\s+(--\S.*?)(?:\s{2,}|$)", line)
        if column:
            options.update(re.findall(r"--[a-z][a-z0-9-]*[a-z0-9]", column.group(1)))
    return sorted(options)


def check_man_page(path, help_text, what):
    page = gzip.decompress(path.read_bytes()).decode()
    # roff writes a hyphen in an option as \-.
    plain = page.replace("\\-", "-")
    for option in options_of(help_text):
        if option not in plain:
            fail(f"{path.name} does not describe {option} of {what}")
    if shutil.which("man"):
        rendered = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(path)])
        if rendered.returncode != 0 or rendered.stderr.strip():
            fail(f"man finds faults in {path.name}: {rendered.stderr.strip()}")
    return plain


def check_example_runs(conf, unit_text, velk_cli, scratch):
    """The example's options, as the unit passes them, start a run: the port swapped for the
    simulated receiver, for a second."""
    values = re.findall(r'^VELK_ARGS="([^"]*)"$', conf.read_text(), re.MULTILINE)
    if len(values) != 1:
        fail(f"example.conf sets VELK_ARGS {len(values)} times, not once")
        return
    # systemd splits an unbraced $VELK_ARGS at whitespace.
    options = values[0].split()
    if "--port" not in options:
        fail("example.conf's VELK_ARGS name no --port")
        return
    at = options.index("--port")
    options[at:at + 2] = ["--demo"]
    exec_start = re.search(r"^ExecStart=(.*)$", unit_text, re.MULTILINE).group(1).split()
    state = scratch / "state"
    command = [str(velk_cli)] + [
        str(state) if word == "${STATE_DIRECTORY}" else word for word in exec_start[1:]
        if word != "$VELK_ARGS"] + options + ["--for", "1"]
    started = run(command, timeout=60)
    if started.returncode != 0:
        fail(f"the example's options do not run (exit {started.returncode}): {started.stderr}")
    elif not list(state.glob("*.velk")):
        fail("the example's run wrote no session into the state directory")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--confdir", required=True)
    parser.add_argument("--unitdir", required=True)
    parser.add_argument("--udevdir", required=True)
    parser.add_argument("--app", choices=["ON", "OFF"], required=True)
    args = parser.parse_args()
    source = Path(args.source)

    with tempfile.TemporaryDirectory(prefix="velk-install-") as scratch:
        root = Path(scratch) / "root"
        installed = run(["cmake", "--install", args.build], env={**os.environ, "DESTDIR": str(root)})
        if installed.returncode != 0:
            print(installed.stdout, installed.stderr)
            fail("cmake --install failed")
            return 1

        def at(path):
            return root / str(path).lstrip("/")

        share = Path(args.prefix) / "share"
        doc = share / "doc/velk"
        unit = at(Path(args.unitdir) / "velk-station@.service")
        rule = at(Path(args.udevdir) / "70-velk-receiver.rules")
        conf = at(Path(args.confdir) / "example.conf")
        velk_cli = at(Path(args.bindir) / "velk-cli")
        expected = [velk_cli, unit, rule, conf, at(doc / "copyright"), at(doc / "README.md"),
                    at(doc / "CHANGELOG.md"), at(doc / "docs/session-format.md"),
                    at(share / "man/man1/velk-cli.1.gz"), at(share / "man/man1/velk-cli-run.1.gz"),
                    at(share / "bash-completion/completions/velk-cli"),
                    at(share / "zsh/vendor-completions/_velk-cli")]
        if args.app == "ON":
            expected += [at(Path(args.bindir) / "velk"), at(share / "man/man1/velk.1.gz"),
                         at(share / "zsh/vendor-completions/_velk"),
                         at(share / "applications/velk.desktop"),
                         at(share / "applications/velk-play.desktop"),
                         at(share / "mime/packages/velk.xml"),
                         at(share / "metainfo/velk.metainfo.xml"),
                         at(share / "icons/hicolor/scalable/apps/velk.svg")]
            expected += [at(share / f"icons/hicolor/{s}x{s}/apps/velk.png")
                         for s in (16, 22, 24, 32, 48, 64, 128, 256)]
        for path in expected:
            if not path.is_file():
                fail(f"not installed: {path.relative_to(root)}")
        if failures:
            return 1

        # The unit runs the installed program with the instance's configuration, as a service
        # that can write nothing but its sessions.
        text = unit.read_text()
        for line in (f"EnvironmentFile={args.confdir}/%i.conf",
                     f"ExecStart={args.bindir}/velk-cli run --sessions ${{STATE_DIRECTORY}} $VELK_ARGS",
                     "StateDirectory=velk/%i", "SupplementaryGroups=dialout", "Restart=on-failure",
                     "NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes",
                     "PrivateTmp=yes"):
            if line not in text.splitlines():
                fail(f"the unit lacks '{line}'")
        check_example_runs(conf, text, velk_cli, Path(scratch))
        if shutil.which("systemd-analyze"):
            # An instance of the template, verified as systemd would load it; its program is the
            # one just installed, which is not on this machine's own path.
            instance = Path(scratch) / "velk-station@hall-a.service"
            instance.write_text(text.replace(f"ExecStart={args.bindir}/velk-cli",
                                             f"ExecStart={velk_cli}"))
            env = {**os.environ, "MANPATH": str(at(share / "man"))}
            verified = run(["systemd-analyze", "verify", str(instance)], env=env)
            if verified.returncode != 0 or verified.stderr.strip():
                fail(f"systemd-analyze verify: {verified.stderr.strip()}")
            else:
                print("systemd-analyze verify: accepted")
        else:
            skip("systemd-analyze verify (no systemd-analyze)")

        # The rule matches the product string by which the link itself recognises the receiver.
        header = (source / "src/link/port_backend.h").read_text()
        product = re.search(r'kReceiverProduct = "([^"]+)"', header).group(1)
        rule_text = rule.read_text()
        for part in (f'ATTRS{{product}}=="{product}"', 'TAG+="uaccess"', 'GROUP="dialout"',
                     'ENV{ID_MM_DEVICE_IGNORE}="1"'):
            if part not in rule_text:
                fail(f"the udev rule lacks {part}")
        if shutil.which("udevadm") and run(["udevadm", "verify", "--help"]).returncode == 0:
            verified = run(["udevadm", "verify", str(rule)])
            if verified.returncode != 0:
                fail(f"udevadm verify: {verified.stdout}{verified.stderr}")
        else:
            skip("udevadm verify (no udevadm, or one without verify)")

        # The man pages say what --help says.
        run_help = run([str(velk_cli), "run", "--help"]).stdout
        check_man_page(at(share / "man/man1/velk-cli-run.1.gz"), run_help, "velk-cli run")
        cli_help = run([str(velk_cli), "--help"]).stdout
        cli_page = check_man_page(at(share / "man/man1/velk-cli.1.gz"), cli_help, "velk-cli")
        commands = re.findall(r"^  ([a-z]+)  ", cli_help, re.MULTILINE)
        if not commands:
            fail("velk-cli --help lists no commands")
        for command in commands:
            if f".B {command}\n" not in cli_page:
                fail(f"velk-cli.1 does not describe the command {command}")
        if args.app == "ON":
            app_help = run([str(at(Path(args.bindir) / "velk")), "--help"],
                           env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
            check_man_page(at(share / "man/man1/velk.1.gz"), app_help.stdout + app_help.stderr,
                           "velk")
            check_desktop(root, share, scratch, velk_cli)
    return 1 if failures else 0


def check_desktop(root, share, scratch, velk_cli):
    def at(path):
        return root / str(path).lstrip("/")

    if shutil.which("desktop-file-validate"):
        for entry in ("velk.desktop", "velk-play.desktop"):
            checked = run(["desktop-file-validate", str(at(share / "applications" / entry))])
            if checked.returncode != 0:
                fail(f"desktop-file-validate {entry}: {checked.stdout}{checked.stderr}")
    else:
        skip("desktop-file-validate (not installed)")
    play = at(share / "applications/velk-play.desktop").read_text()
    for mime in ("application/x-velk-session", "application/x-velk-capture"):
        if mime not in play:
            fail(f"velk-play.desktop does not open {mime}")

    if shutil.which("appstreamcli"):
        checked = run(["appstreamcli", "validate", "--no-net",
                       str(at(share / "metainfo/velk.metainfo.xml"))])
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        if errors:
            fail("appstreamcli validate: " + "; ".join(errors))
    else:
        skip("appstreamcli validate (not installed)")

    # A session, a capture and a plain SQLite file, named so that only their content tells them
    # apart, recognised through the installed MIME types.
    if not (shutil.which("update-mime-database") and shutil.which("gio")):
        skip("MIME types (no update-mime-database or gio)")
        return
    data = Path(scratch) / "data"
    (data / "mime/packages").mkdir(parents=True)
    shutil.copy(at(share / "mime/packages/velk.xml"), data / "mime/packages")
    if run(["update-mime-database", str(data / "mime")]).returncode != 0:
        fail("update-mime-database refuses velk.xml")
        return
    files = Path(scratch) / "files"
    files.mkdir()
    made = run([str(velk_cli), "simulate", "--out", str(files / "a.cap"), "--truth",
                str(files / "truth.json")])
    replayed = run([str(velk_cli), "replay", str(files / "a.cap"), "--csv", str(files / "a.csv"),
                    "--session", str(files / "a.velk"), "-q"])
    if made.returncode != 0 or replayed.returncode != 0:
        fail(f"could not make a capture and a session: {made.stderr}{replayed.stderr}")
        return
    shutil.copy(files / "a.cap", files / "capture")
    shutil.copy(files / "a.velk", files / "session")
    with sqlite3.connect(files / "other") as other:
        other.execute("CREATE TABLE t (x)")
    env = {**os.environ, "XDG_DATA_DIRS": f"{data}:/usr/share", "XDG_DATA_HOME": str(data)}
    for name, expected in (("capture", "application/x-velk-capture"),
                           ("session", "application/x-velk-session"),
                           ("a.velk", "application/x-velk-session"),
                           ("other", "application/vnd.sqlite3")):
        info = run(["gio", "info", "-a", "standard::content-type", str(files / name)], env=env)
        found = re.search(r"standard::content-type: (\S+)", info.stdout)
        if not found or found.group(1) != expected:
            fail(f"{name} is seen as {found.group(1) if found else info.stderr!r}, not {expected}")


if __name__ == "__main__":
    code = main()
    print("packaging: " + ("failed" if code else "all checks passed"))
    sys.exit(code)
