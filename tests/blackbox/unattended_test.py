#!/usr/bin/env python3
"""The rows zipped from the command line, without the window and without any display.

run    --zip-selected and --zip-rows on a settings file made here: the report lines, the exit
       status, the archives (read by Python's zipfile), a second run finding them unchanged, a
       terminal's status line, a closed standard output, a zipper that cannot be started, and a
       settings file and folder left exactly as they were
usage  --list, usage errors and settings files that cannot be read: exit 2, nothing written
stop   SIGTERM and SIGHUP with zippers that are slow on purpose: they are stopped and reported as
       such, the row still waiting is not started; with zippers that go on, a second SIGINT ends
       the run
terminal  names, settings and a zipper's lines holding control sequences: escaped in every line
       of --list, --zip-selected (to a pipe and to a terminal) and in the messages relayed
outcome  "unchanged" comes from the zipper's status descriptor, never from what it prints; the
       status line counts the zipper's temporary file by the zipper's own name rule
edges  paths beginning with '-', unknown options and stray arguments, --zip-rows over blank
       rows, a standard output that is closed or full
"""
import argparse
import os
import pty
import select
import signal
import stat
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

from xsession import Failed, check, poll

ROWS = 20


def clean_env(config):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
    env["XDG_CONFIG_HOME"] = str(config)
    return env


def write_settings(config, ticks, sources, dests, zipper=""):
    """A settings file as the window writes it; rows not given are empty and not ticked."""
    folder = config / "Quarno"
    folder.mkdir(parents=True, exist_ok=True)
    lines = ["[ZP]"] + [f"{i}={1 if i in ticks else 0}" for i in range(1, ROWS + 1)]
    lines += ["[SPTH]"] + [f"{i}={sources.get(i, '')}" for i in range(1, ROWS + 1)]
    lines += ["[DPTH]"] + [f"{i}={dests.get(i, '')}" for i in range(1, ROWS + 1)]
    lines += ["[PKPATH]", f"1={zipper}"]
    path = folder / "Quarno.ini"
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return path


def snapshot(folder):
    """Every file under the folder with its bytes and times: a run must change none of them."""
    out = {}
    for p in sorted(folder.rglob("*")):
        st = p.lstat()
        out[str(p)] = (p.read_bytes() if p.is_file() else None, st.st_mtime_ns, stat.S_IMODE(st.st_mode))
    return out


def quarno(program, env, *args, **kw):
    return subprocess.run([str(program), *args], env=env, capture_output=True, text=True, timeout=300, **kw)


def entries(archive):
    with zipfile.ZipFile(archive) as z:
        check(z.testzip() is None, f"{archive}: an entry fails its CRC")
        return sorted(z.namelist())


def line_of(report, prefix):
    found = [l for l in report.splitlines() if l.startswith(prefix)]
    check(len(found) == 1, f"expected one line starting {prefix!r}:\n{report}")
    return found[0]


def make_data(tmp):
    data = tmp / "data"
    for folder, names in {"a": ["a1.txt", "a2.txt"], "b": ["b1.txt", "b2.log"], "c": ["c1.txt"],
                          "d": ["d1.txt", "d2.txt"]}.items():
        (data / folder).mkdir(parents=True)
        for n in names:
            (data / folder / n).write_text(f"{folder}/{n}\n" * 50)
    out = tmp / "out"
    out.mkdir()
    (out / "sub").mkdir()
    (out / "damaged.zip").write_bytes(b"this is not a zip archive\n" * 20)
    return data, out


def test_run(program, tmp):
    data, out = make_data(tmp)
    config = tmp / "config"
    sources = {1: f"{data}/a/*.*", 2: f"{data}/b/*.txt", 3: f"{data}/a/*.*", 4: f"{data}/none/*.xyz",
               5: f"{data}/c/*.*", 6: f"{data}/d/*.*", 7: "", 8: f"{data}/a/*.*"}
    # Rows 5 and 6 reach one archive by two spellings; row 2 gets the zipper's ".zip".
    dests = {1: f"{out}/one.zip", 2: f"{out}/two", 3: f"{out}/three.zip", 4: f"{out}/four.zip",
             5: f"{out}/shared.zip", 6: f"{out}/sub/../shared.zip", 7: f"{out}/seven.zip",
             8: f"{out}/damaged.zip"}
    write_settings(config, {1, 2, 4, 5, 6, 7, 8}, sources, dests)
    # A copy left by a killed save: the window clears it at start, a run that only reads does not.
    (config / "Quarno" / "Quarno.ini.quarno-save-Ab12Cd").write_text("[ZP]\n")
    before = snapshot(config)
    damaged = (out / "damaged.zip").read_bytes()
    env = clean_env(config)

    r = quarno(program, env, "--zip-selected", cwd=tmp)
    report = r.stdout
    check(r.returncode == 1, f"exit {r.returncode}, not 1 for failed rows:\n{report}{r.stderr}")
    check(line_of(report, "Row 1: ").startswith(f"Row 1: {out}/one.zip: zipped (done) in "), report)
    check(line_of(report, "Row 2: ").startswith(f"Row 2: {out}/two: zipped (done) in "), report)
    check(line_of(report, "Row 4: ").startswith(
        f"Row 4: {out}/four.zip: failed (exit code 4: nothing matched, no archive written) in "), report)
    check(line_of(report, "Row 8: ").startswith(f"Row 8: {out}/damaged.zip: failed (exit code 7: the destination "
                                                "is not a ZIP archive or is damaged, left untouched) in "), report)
    check("    PKZIP.EXE: " in report, f"the zipper's messages of a failed row are not shown:\n{report}")
    check(line_of(report, "Row 7: ") == "Row 7: skipped, its source is empty", report)
    check(line_of(report, "Rows 5 and 6 ") == f"Rows 5 and 6 name the same archive {out}/shared.zip: they run one "
          "after the other, in row order", report)
    for row in (5, 6):
        line_of(report, f"Row {row}: ")
    check("Row 3: " not in report, f"an unticked row ran:\n{report}")
    check(report.splitlines()[-1] == "Done: 4 zipped, 0 unchanged, 2 failed, 1 skipped", report)
    check("\r" not in report and "\033" not in report, f"a status line went to a pipe:\n{report!r}")
    check(snapshot(config) == before, "the run changed the settings folder")

    check(entries(out / "one.zip") == ["a1.txt", "a2.txt"], "one.zip")
    check(entries(out / "two.zip") == ["b1.txt"], "two.zip")
    check(entries(out / "shared.zip") == ["c1.txt", "d1.txt", "d2.txt"], "both rows went into shared.zip")
    check(not (out / "four.zip").exists() and not (out / "three.zip").exists(), "four.zip or three.zip was made")
    check((out / "damaged.zip").read_bytes() == damaged, "the damaged archive was changed")
    check(sorted(p.name for p in out.iterdir()) == ["damaged.zip", "one.zip", "shared.zip", "sub", "two.zip"],
          f"files left beside the archives: {sorted(p.name for p in out.iterdir())}")

    # Again: nothing changed, so the archives stay as they are.
    r = quarno(program, env, "--zip-selected", "--jobs", "2", cwd=tmp)
    check(line_of(r.stdout, "Row 1: ").startswith(f"Row 1: {out}/one.zip: unchanged (done, nothing to do) in "),
          r.stdout)
    check(r.stdout.splitlines()[-1] == "Done: 0 zipped, 4 unchanged, 2 failed, 1 skipped", r.stdout)

    # Rows by number, ticked or not; every one zipped is exit 0.
    r = quarno(program, env, "--zip-rows", "3", cwd=tmp)
    check(r.returncode == 0 and r.stdout.splitlines()[-1] == "Done: 1 zipped, 0 unchanged, 0 failed, 0 skipped",
          f"--zip-rows 3: exit {r.returncode}\n{r.stdout}{r.stderr}")
    check(entries(out / "three.zip") == ["a1.txt", "a2.txt"], "three.zip")

    # On a terminal: a status line, wiped before the report lines.
    leader, follower = pty.openpty()
    proc = subprocess.Popen([str(program), "--zip-rows", "1-2"], env=env, stdout=follower,
                            stderr=subprocess.PIPE, cwd=tmp)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536) if select.select([leader], [], [], 120)[0] else b""
        except OSError:
            chunk = b""
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    check(proc.wait(timeout=120) == 0, f"on a terminal: exit {proc.returncode}")
    check(b" rows done, " in shown and b"\r\033[K" in shown, f"no status line on a terminal:\n{shown!r}")

    # A closed standard output: every row is still zipped, and the status says the report was lost.
    for name in ("one.zip", "two.zip"):
        (out / name).unlink()
    read_end, write_end = os.pipe()
    os.close(read_end)
    proc = subprocess.run([str(program), "--zip-rows", "1,2"], env=env, stdout=write_end,
                          stderr=subprocess.PIPE, cwd=tmp, timeout=300)
    os.close(write_end)
    check(proc.returncode == 1, f"closed standard output: exit {proc.returncode}, not 1\n{proc.stderr}")
    check(entries(out / "one.zip") == ["a1.txt", "a2.txt"] and entries(out / "two.zip") == ["b1.txt"],
          "rows were lost with the standard output")

    # A zipper that cannot be started fails each row, and the others still get their turn.
    not_executable = tmp / "PKZIP-plain.EXE"
    not_executable.write_text("#!/bin/sh\nexit 0\n")
    for zipper, why in ((tmp / "missing" / "PKZIP.EXE", "No such file or directory"),
                        (not_executable, "Permission denied")):
        write_settings(config, {1, 2}, sources, dests, zipper=str(zipper))
        kept = snapshot(config)
        r = quarno(program, env, "--zip-selected", cwd=tmp)
        check(r.returncode == 1, f"zipper {zipper}: exit {r.returncode}\n{r.stdout}{r.stderr}")
        for row in (1, 2):
            check(f": failed (the zipper {zipper} cannot be started: {why}) in " in line_of(r.stdout, f"Row {row}: "),
                  r.stdout)
        check(snapshot(config) == kept, "the settings folder changed")


def test_usage(program, tmp):
    data, out = make_data(tmp)
    config = tmp / "config"
    write_settings(config, {1}, {1: f"{data}/a/*.*", 2: f"{data}/b/*.*", 3: f"{data}/c/*.*"},
                   {1: f"{out}/one.zip", 2: "", 3: f"{out}/three.zip"})
    before = snapshot(config)
    env = clean_env(config)

    r = quarno(program, env, "--list")
    check(r.returncode == 0, f"--list: exit {r.returncode}\n{r.stderr}")
    lines = r.stdout.splitlines()
    check(len(lines) == ROWS + 2 and lines[0].split() == ["Row", "Tick", "Source", "Destination"], r.stdout)
    check(lines[1].split() == ["1", "yes", f"{data}/a/*.*", f"{out}/one.zip"], r.stdout)
    check(lines[2].split() == ["2", "no", f"{data}/b/*.*"], r.stdout)
    zipper = program.resolve().parent / "PKZIP.EXE"
    check(lines[-1] == f"Zipper: {zipper} (none entered: the one beside the program)", r.stdout)

    # Libraries lying in the working folder are never loaded in place of the system's.
    planted = tmp / "planted"
    planted.mkdir()
    for lib in ("libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libstdc++.so.6", "libc.so.6",
                "libgcc_s.so.1", "libm.so.6", "libasan.so.8", "libubsan.so.1"):
        (planted / lib).write_bytes(b"not a library")
    r = quarno(program, env, "--list", cwd=planted)
    check(r.returncode == 0 and r.stdout.splitlines() == lines, f"--list beside planted libraries: {r.stderr}")

    for args, says in ((["--zip-rows", "0"], "outside the rows"), (["--zip-rows", "21"], "outside the rows"),
                       (["--zip-rows", "1,,3"], "empty item"), (["--zip-rows", "x"], "not a row number"),
                       (["--zip-rows", "3-1"], "goes backwards"), (["--zip-rows"], "needs a value"),
                       (["--jobs", "0", "--zip-selected"], "--jobs needs"), (["--zip-selected", "--list"], "one of"),
                       (["--zip-selected", "--bogus"], "unknown argument"), (["--jobs", "2"], "one of"),
                       (["--list", "--jobs", "2"], "--jobs goes with")):
        r = quarno(program, env, *args)
        check(r.returncode == 2 and says in r.stderr and r.stdout == "",
              f"{args}: exit {r.returncode}, stderr {r.stderr!r}, stdout {r.stdout!r}")
    check(snapshot(config) == before, "a usage error changed the settings folder")
    check(not (out / "one.zip").exists(), "a usage error zipped a row")

    # Settings that cannot be read: exit 2, a clear message, nothing written or created.
    settings = config / "Quarno" / "Quarno.ini"
    for name, content, says in (("binary", b"\x00\x01\x02 not settings \x00\n" * 8, "is damaged"),
                                ("utf-16", "[ZP]\n1=1\n".encode("utf-16"), "UTF-16")):
        settings.write_bytes(content)
        kept = snapshot(config)
        for args in (["--zip-selected"], ["--list"]):
            r = quarno(program, env, *args)
            check(r.returncode == 2 and says in r.stderr and str(settings) in r.stderr,
                  f"{name} settings, {args}: exit {r.returncode}, stderr {r.stderr!r}")
        check(snapshot(config) == kept, f"{name} settings were touched")
    missing = tmp / "nowhere"
    r = quarno(program, clean_env(missing), "--zip-selected")
    check(r.returncode == 2 and "There is no settings file" in r.stderr, f"no settings: {r.returncode} {r.stderr!r}")
    check(not missing.exists(), "a run without settings created the settings folder")


# Slow on purpose; the second kind notes the request to stop and goes on.
SLOW_ZIPPER = """#!/bin/sh
{trap}
echo $$ > "$1.pid"
while :; do sleep 1; done
"""


def test_stop(program, tmp):
    data, out = make_data(tmp)
    config = tmp / "config"
    for trap, signals in (("", 1), ("trap 'echo stop >> \"$1.asked\"' TERM", 2), ("", "hup")):
        zipper = tmp / f"slow-{signals}.sh"
        zipper.write_text(SLOW_ZIPPER.format(trap=trap))
        zipper.chmod(0o755)
        write_settings(config, {1, 2, 3}, {1: f"{data}/a/*.*", 2: f"{data}/b/*.*", 3: f"{data}/c/*.*"},
                       {1: f"{out}/one-{signals}.zip", 2: f"{out}/two-{signals}.zip", 3: f"{out}/three.zip"},
                       zipper=str(zipper))
        before = snapshot(config)
        proc = subprocess.Popen([str(program), "--zip-selected", "--jobs", "2"], env=clean_env(config),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp)
        pids = [out / f"one-{signals}.zip.pid", out / f"two-{signals}.zip.pid"]
        try:
            poll("both slow zippers", lambda: all(p.exists() and p.read_text().strip() for p in pids), 120)
            proc.send_signal({1: signal.SIGTERM, 2: signal.SIGINT, "hup": signal.SIGHUP}[signals])
            if signals == 2:
                # The zippers were asked and go on; a second SIGINT ends the run without them.
                asked = out / f"one-{signals}.zip.asked"
                poll("the request to stop", lambda: asked.exists() and asked.read_text(), 120)
                check(proc.poll() is None, f"the run ended on the first SIGINT: {proc.returncode}")
                proc.send_signal(signal.SIGINT)
            report, errors = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
            for p in pids:
                if p.exists():
                    try:
                        os.killpg(int(p.read_text()), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        check(proc.returncode == {1: 143, 2: 130, "hup": 129}[signals],
              f"stopped run: exit {proc.returncode}\n{report}{errors}")
        if signals != 2:
            # A hang-up (the terminal closed) is a stop like SIGTERM: the report is whole.
            for row in (1, 2):
                check(line_of(report, f"Row {row}: ").startswith(f"Row {row}: {out}/"), report)
                check(": stopped after " in line_of(report, f"Row {row}: "), report)
            check(line_of(report, "Row 3: ") == f"Row 3: {out}/three.zip: not started, the run was stopped", report)
            name = "SIGTERM" if signals == 1 else "SIGHUP"
            check(report.splitlines()[-1] == f"Stopped by {name}: 0 zipped, 0 unchanged, 0 failed, 0 skipped, "
                  "2 stopped, 1 not started", report)
            for p in pids:
                pid = int(p.read_text())
                check(not os.path.exists(f"/proc/{pid}"), f"the zipper {pid} still runs")
        check(snapshot(config) == before, "the settings folder changed")


# Control sequences a name may carry: the clipboard, clearing the screen, a carriage return that
# overwrites the line, the window title.
HOSTILE = "x\x1b]52;c;SGk=\x07\x1b[2Jy\r"
HOSTILE_SHOWN = r"x\e]52;c;SGk=\a\e[2Jy\r"
TITLE = "\x1b]0;title\x07"
TITLE_SHOWN = r"\e]0;title\a"


def raw_controls(text):
    """The control characters in the text, a newline aside."""
    return sorted({c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f})


def read_terminal(cmd, env, cwd, until=None, timeout=120):
    """Runs the command with standard output on a terminal; returns its exit status and what it showed.
    `until(shown)` is called as output arrives, and may act on it."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen(cmd, env=env, stdout=follower, stderr=subprocess.PIPE, cwd=cwd)
    os.close(follower)
    shown = b""
    try:
        while True:
            try:
                chunk = os.read(leader, 65536) if select.select([leader], [], [], timeout)[0] else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            shown += chunk
            if until:
                until(shown)
    finally:
        os.close(leader)
    proc.wait(timeout=timeout)
    return proc.returncode, shown.decode("utf-8", "replace"), proc.stderr.read().decode()


# A zipper of another make: it prints its own lines raw, control sequences and CRLF ends included.
RAW_ZIPPER = """#!/bin/sh
printf 'raw \\033]0;owned\\007 line\\r\\n'
printf 'lone\\rcr\\n'
exit 1
"""


def test_terminal(program, tmp):
    data, out = make_data(tmp)
    os.mkfifo(data / "a" / HOSTILE)  # the zipper skips it and says so, naming it
    config = tmp / "config"
    dest = f"{out}/t{TITLE}.zip"
    dest_shown = f"$'{out}/t{TITLE_SHOWN}.zip'"
    sources = {1: f"{data}/a/*.*", 2: f"{data}/none{TITLE}/*.*"}
    write_settings(config, {1, 2}, sources, {1: dest, 2: f"{out}/two.zip"})
    settings = config / "Quarno" / "Quarno.ini"
    # A tick mark that is neither 0 nor 1 is told on standard error, escaped too.
    settings.write_bytes(settings.read_bytes().replace(b"3=0", b"3=\x1b[2J", 1))
    env = clean_env(config)

    r = quarno(program, env, "--list")
    check(r.returncode == 0, f"--list: exit {r.returncode}\n{r.stderr}")
    check(not raw_controls(r.stdout + r.stderr), f"--list printed controls: {raw_controls(r.stdout)}\n{r.stdout!r}")
    row1 = r.stdout.splitlines()[1].split()
    check(row1[-1] == dest_shown and row1[-2] == sources[1], f"--list row 1: {row1}")
    check(r.stdout.splitlines()[2].split()[2] == f"$'{data}/none{TITLE_SHOWN}/*.*'", r.stdout)

    r = quarno(program, env, "--zip-selected", cwd=tmp)
    check(r.returncode == 1, f"--zip-selected: exit {r.returncode}\n{r.stdout}{r.stderr}")
    check(not raw_controls(r.stdout + r.stderr), f"controls printed: {r.stdout!r}\n{r.stderr!r}")
    check(line_of(r.stdout, "Row 1: ").startswith(f"Row 1: {dest_shown}: zipped with warnings (exit code 2"), r.stdout)
    check(f"    PKZIP.EXE: $'{data}/a/{HOSTILE_SHOWN}': " in r.stdout, f"the skipped file's name:\n{r.stdout}")
    check(f"PKZIP.EXE: $'{data}/none{TITLE_SHOWN}/*.*': nothing matched" in r.stdout, r.stdout)
    check(r"row 3: the tick mark $'\e[2J' is neither 0 nor 1" in r.stderr, r.stderr)
    check(entries(dest) == ["a1.txt", "a2.txt"], "the archive with a title sequence in its name")

    # On a terminal only the status line's own sequences reach it.
    Path(dest).unlink()
    code, shown, errors = read_terminal([str(program), "--zip-rows", "1-2"], env, tmp)
    check(code == 1, f"on a terminal: exit {code}\n{shown}{errors}")
    bare = shown.replace("\r\x1b[K", "").replace("\r\n", "\n")
    check(not raw_controls(bare), f"controls reached the terminal: {raw_controls(bare)}\n{shown!r}")
    check(f"Row 1: {dest_shown}: zipped with warnings" in bare, bare)

    # Lines of another zipper are relayed with their controls escaped.
    zipper = tmp / "raw-zipper.sh"
    zipper.write_text(RAW_ZIPPER)
    zipper.chmod(0o755)
    write_settings(config, {1}, sources, {1: dest}, zipper=str(zipper))
    r = quarno(program, env, "--zip-selected", cwd=tmp)
    check(not raw_controls(r.stdout), f"a relayed line printed controls: {r.stdout!r}")
    check(r"    raw \e]0;owned\a line" in r.stdout.splitlines() and r"    lone\rcr" in r.stdout.splitlines(),
          f"relayed lines:\n{r.stdout}")


# The lock file marker: a dot file holding it is what the zipper reports as a zipper's lock file.
LOCK_MARKER = "PKZIP.EXE lock file, removed when its run ends\n"


def fnv1a(data, h=14695981039346656037):
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def temp_name(archive_name, random):
    """The zipper's temporary file name for an archive, by the rule written in zipper/README.md."""
    tail = len(".pkzip-tmp-") + 16 + 1 + 8
    room = 255 - 1 - tail
    stem = archive_name
    if len(stem) > room:
        keep = room - 1 - 16
        while keep > 0 and (stem[keep] & 0xC0) == 0x80:
            keep -= 1
        stem = stem[:keep] + b"~" + b"%016x" % fnv1a(archive_name)
    prefix = b"." + stem + b".pkzip-tmp-" + b"%016x" % random
    return prefix + b"-" + b"%08x" % (fnv1a(prefix, fnv1a(b"PKZIP.EXE temporary file")) & 0xFFFFFFFF)


# Fills a temporary file named by the zipper's rule and waits for the test to let it go.
FILLING_ZIPPER = """#!/usr/bin/env python3
import os, sys, time
sys.path.insert(0, {here!r})
from unattended_test import temp_name
dest = sys.argv[1].encode()
if not os.path.lexists(dest) and b"." not in os.path.basename(dest):
    dest += b".zip"
temp = os.path.join(os.path.dirname(dest) or b".", temp_name(os.path.basename(dest), os.getpid()))
with open(temp, "wb") as f:
    f.write(b"z" * (3 << 20))
while not os.path.exists({go!r}):
    time.sleep(0.05)
os.unlink(temp)
"""


def test_outcome(program, tmp):
    data, out = make_data(tmp)
    (data / "a" / '.x": archive unchanged: y.pkzip-lock').write_text(LOCK_MARKER)
    config = tmp / "config"
    write_settings(config, {1}, {1: f"{data}/a/*.*"}, {1: f"{out}/new.zip"})
    env = clean_env(config)
    # A new archive whose source holds a file named like the old outcome text is zipped, not unchanged.
    r = quarno(program, env, "--zip-rows", "1", cwd=tmp)
    check(r.returncode == 0, f"exit {r.returncode}\n{r.stdout}{r.stderr}")
    check(line_of(r.stdout, "Row 1: ").startswith(f"Row 1: {out}/new.zip: zipped (done) in "), r.stdout)
    check(r.stdout.splitlines()[-1] == "Done: 1 zipped, 0 unchanged, 0 failed, 0 skipped", r.stdout)
    r = quarno(program, env, "--zip-rows", "1", cwd=tmp)
    check(r.stdout.splitlines()[-1] == "Done: 0 zipped, 1 unchanged, 0 failed, 0 skipped", r.stdout)

    # The zipper on its own: the status line goes to the descriptor named, and only to a pipe above 2.
    zipper = program.parent / "PKZIP.EXE"
    for archive, want in (("direct.zip", b"outcome written\n"), ("direct.zip", b"outcome unchanged\n"),
                          ("other.zip", b"outcome not-written\n")):
        read_end, write_end = os.pipe()
        spec = f"{data}/a/*.*" if archive == "direct.zip" else f"{data}/a/*.none"
        r = subprocess.run([str(zipper), archive, spec], env=dict(env, QUARNO_STATUS_FD=str(write_end)),
                           pass_fds=(write_end,), capture_output=True, text=True, cwd=out, timeout=120)
        os.close(write_end)
        status = os.read(read_end, 100)
        os.close(read_end)
        check(status == want, f"{archive}: status {status!r}, not {want!r}\n{r.stderr}")
    (out / "direct.zip").unlink()
    with open(tmp / "status.txt", "wb") as f:
        for fd in ("1", "2", str(f.fileno()), "x", ""):
            r = subprocess.run([str(zipper), "direct.zip", f"{data}/a/*.*"], env=dict(env, QUARNO_STATUS_FD=fd),
                               pass_fds=(f.fileno(),), capture_output=True, text=True, cwd=out, timeout=120)
            printed = r.stdout + r.stderr
            check(r.returncode == 0 and not any(f"outcome {o}" in printed for o in ("written", "unchanged")),
                  f"QUARNO_STATUS_FD={fd}: {r}")
    check((tmp / "status.txt").read_bytes() == b"", "a status line went into a file")

    # The status line counts what the zippers wrote so far, found by the zipper's temporary name:
    # a destination without ".zip" and one so long that the name is shortened both count.
    go = tmp / "go"
    filler = tmp / "filling-zipper.py"
    filler.write_text(FILLING_ZIPPER.format(here=str(Path(__file__).resolve().parent), go=str(go)))
    filler.chmod(0o755)
    write_settings(config, {1, 2}, {1: f"{data}/a/*.*", 2: f"{data}/b/*.*"},
                   {1: f"{out}/nightly", 2: f"{out}/{'L' * 236}.zip"}, zipper=str(filler))

    counted, give_up = [], time.monotonic() + 60

    def let_go(shown):
        if b"6.0 MiB written" in shown:
            counted.append(True)
        if counted or time.monotonic() > give_up:
            go.touch()
    code, shown, errors = read_terminal([str(program), "--zip-selected"], env, tmp, until=let_go)
    check(counted, f"the status line never counted both temporary files:\n{shown[-2000:]!r}\n{errors}")
    check(code == 0, f"exit {code}\n{shown}{errors}")


def test_edges(program, tmp):
    config = tmp / "config"
    (tmp / "-src").mkdir()
    (tmp / "-src" / "a.txt").write_text("a\n")
    write_settings(config, set(), {1: "-src/*.*", 2: "-src/*.*"}, {1: "-nightly.zip"})
    before = snapshot(config)
    env = clean_env(config)

    # Relative paths that begin with '-' stay paths; blank rows in the list are skipped and said so.
    r = quarno(program, env, "--zip-rows", "1-20", cwd=tmp)
    check(r.returncode == 0, f"--zip-rows 1-20: exit {r.returncode}\n{r.stdout}{r.stderr}")
    check(line_of(r.stdout, "Row 1: ").startswith("Row 1: -nightly.zip: zipped (done) in "), r.stdout)
    check(line_of(r.stdout, "Row 2: ") == "Row 2: skipped, its destination is empty", r.stdout)
    check(line_of(r.stdout, "Rows 3 ") == "Rows 3 to 20: skipped, blank (no source and no destination)", r.stdout)
    check(r.stdout.splitlines()[-1] == "Done: 1 zipped, 0 unchanged, 0 failed, 19 skipped", r.stdout)
    check(entries(tmp / "-nightly.zip") == ["a.txt"], "-nightly.zip")

    # Mistyped options are refused; the window never opens unasked.
    for args, says in ((["--lis"], 'unknown option "--lis"'), (["-platform"], "needs a value"),
                       (["--zip-selcted"], "unknown option"), ([f"-{TITLE}"], f"unknown option $'-{TITLE_SHOWN}'"),
                       (["--zip-selected", f"--{TITLE}"], f"unknown argument $'--{TITLE_SHOWN}'")):
        r = quarno(program, env, *args, cwd=tmp)
        check(r.returncode == 2 and says in r.stderr and "--help" in r.stderr and r.stdout == ""
              and not raw_controls(r.stderr), f"{args}: exit {r.returncode}, stderr {r.stderr!r}")
    # Other arguments, and all after "--", are folders or files for the window, which needs a display.
    for args in (["stray.zip"], ["--", "--list"]):
        r = quarno(program, env, *args, cwd=tmp)
        check(r.returncode == 1 and "no display could be used" in r.stderr and "usage" not in r.stderr
              and r.stdout == "", f"{args}: exit {r.returncode}, stderr {r.stderr!r}")
    # Qt's own options still reach Qt: here it finds no display.
    r = quarno(program, env, "-platform", "xcb", "-style=Fusion", "--reverse", cwd=tmp)
    check(r.returncode == 1 and "no display could be used" in r.stderr, f"Qt's options: {r.returncode} {r.stderr!r}")

    # A standard output that is closed or full: exit 1, and standard error says why.
    for args in (["--list"], ["--zip-rows", "1"], ["--help"], ["--version"]):
        for how in ("closed", "full"):
            kw = {"preexec_fn": lambda: os.close(1)} if how == "closed" else {}
            with open("/dev/full", "w") as full:
                r = subprocess.run([str(program), *args], env=env, cwd=tmp, stdout=full if how == "full" else None,
                                   stderr=subprocess.PIPE, text=True, timeout=300, **kw)
            check(r.returncode == 1 and "could not be written to standard output" in r.stderr,
                  f"{args}, standard output {how}: exit {r.returncode}, stderr {r.stderr!r}")
    check(entries(tmp / "-nightly.zip") == ["a.txt"], "-nightly.zip after the runs")
    check(snapshot(config) == before, "the settings folder changed")


def test_each(program, tmp):
    """Folders named on the command line, each into its own archive, without the settings."""
    data = tmp / "data"
    contents = {"with blank": ["one.txt", "two.log"], "ünïcödé": ["drei.txt"], "per%20cent": ["x"],
                "x/same": ["from-x.txt"], "y/same": ["from-y.txt"], "empty": []}
    for folder, names in contents.items():
        (data / folder).mkdir(parents=True)
        for n in names:
            (data / folder / n).write_text(f"{folder}/{n}\n" * 40)
    config = tmp / "config"
    write_settings(config, {1}, {1: f"{data}/x/*.*"}, {1: f"{tmp}/row.zip"}, zipper="/nowhere/PKZIP.EXE")
    before = snapshot(config)
    env = clean_env(config)

    # Relative and absolute names alike, a closing slash too; each archive beside its folder.
    r = quarno(program, env, "--zip-each", "with blank/", str(data / "ünïcödé"), "per%20cent", cwd=data)
    check(r.returncode == 0, f"--zip-each: exit {r.returncode}\n{r.stdout}{r.stderr}")
    for number, folder in ((1, "with blank"), (2, "ünïcödé"), (3, "per%20cent")):
        archive = data / f"{folder}.zip"
        check(archive.is_file(), f"no archive {archive}:\n{r.stdout}")
        check(entries(archive) == sorted(contents[folder]), f"{archive}: {entries(archive)}")
        check(line_of(r.stdout, f"Folder {number}: ").endswith(" s") and "zipped" in line_of(r.stdout, f"Folder {number}: "),
              r.stdout)
    check(r.stdout.splitlines()[-1] == "Done: 3 zipped, 0 unchanged, 0 failed, 0 skipped", r.stdout)
    check(not (tmp / "row.zip").exists(), "--zip-each zipped a row of the settings")

    # Into one folder: two folders of one name share an archive and run one after the other.
    out = tmp / "out"
    out.mkdir()
    r = quarno(program, env, "--zip-each", str(data / "x/same"), str(data / "y/same"), "--into", str(out),
               "--jobs", "2")
    check(r.returncode == 0, f"--into: exit {r.returncode}\n{r.stdout}{r.stderr}")
    check(line_of(r.stdout, "Folders 1 and 2 name the same archive").endswith("in folder order"), r.stdout)
    check(entries(out / "same.zip") == ["from-x.txt", "from-y.txt"], f"{entries(out / 'same.zip')}")

    # A folder the zipper finds nothing in fails its line and the run, as a row would.
    r = quarno(program, env, "--zip-each", str(data / "empty"))
    check(r.returncode == 1 and "failed (exit code 4" in line_of(r.stdout, "Folder 1: "), f"{r.returncode} {r.stdout}")

    # What is not a folder stops the run before anything is zipped, all of it named at once.
    (data / "plain.txt").write_text("a file\n")
    for args, says in ((["--zip-each", str(data / "nope"), str(data / "plain.txt"), str(data / "x")],
                        f"not folders: {data}/nope, {data}/plain.txt"),
                       (["--zip-each"], "needs one or more folders"),
                       (["--zip-each", str(data / "x"), "--into", str(data / "plain.txt")], "is not a folder"),
                       (["--zip-each", str(data / "x"), "--into"], "needs a value"),
                       (["--zip-selected", "--into", str(out)], "--into goes with --zip-each"),
                       (["--zip-selected", str(data / "x")], "unknown argument"),
                       (["--zip-each", str(data / "x"), "--list"], "one of")):
        r = quarno(program, env, *args)
        check(r.returncode == 2 and says in r.stderr and r.stdout == "",
              f"{args}: exit {r.returncode}, stderr {r.stderr!r}, stdout {r.stdout!r}")
    check(not (data / "x.zip").exists(), "a refused --zip-each zipped a folder")
    check(snapshot(config) == before, "--zip-each touched the settings folder")
    r = quarno(program, clean_env(tmp / "nowhere"), "--zip-each", str(data / "with blank"))
    check(r.returncode == 0 and not (tmp / "nowhere").exists(), f"without settings: {r.returncode} {r.stderr!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=("run", "usage", "stop", "terminal", "outcome", "edges", "each"))
    ap.add_argument("--program", type=Path, required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix=f"quarno-unattended-{args.case}-") as t:
        try:
            {"run": test_run, "usage": test_usage, "stop": test_stop, "terminal": test_terminal,
             "outcome": test_outcome, "edges": test_edges, "each": test_each}[args.case](args.program.resolve(), Path(t))
        except Failed as e:
            print(f"FAILED: {e}")
            return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
