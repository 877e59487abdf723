#!/usr/bin/env python3
"""Black-box tests of an installed Quarno: `cmake --install` of the build into a fresh prefix.

layout   the installed files, the desktop validators, --help and --version without a display
desktop  the installed program on a real X server (Xvfb) driven by real input events (xdotool)
"""
import configparser
import gzip
import os
import signal
import subprocess
import sys
from pathlib import Path

from xsession import Failed, capture, check, main, poll, run_again_under_xvfb, stop

# Twenty rows; row 2 gets unticked through the window, every other row stays ticked.
ROWS = 20
UNTICKED_ROW = 2


def run(cmd, timeout=120, **kw):
    return capture(cmd, timeout, **kw)


def install(build_dir, prefix):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    r = run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", str(build_dir), "--prefix", str(prefix)], env=env)
    check(r.returncode == 0, f"cmake --install failed:\n{r.stdout}{r.stderr}")


def headless_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    return env


def test_layout(args, tmp):
    prefix = tmp / "prefix"
    install(args.build_dir, prefix)
    app_id = args.app_id

    link = prefix / "bin/quarno"
    check(link.is_symlink(), "bin/quarno is not a symbolic link into the program folder")
    progdir = prefix / "lib/quarno"
    check(link.resolve() == (progdir / "quarno").resolve(), f"bin/quarno points to {os.readlink(link)}")
    zipper_link = prefix / "bin/quarno-pkzip"
    check(zipper_link.is_symlink() and zipper_link.resolve() == (progdir / "PKZIP.EXE").resolve(),
          "bin/quarno-pkzip is not a link to the zipper in the program folder")
    for exe in ("quarno", "PKZIP.EXE", "pkzip-window"):
        check(os.access(progdir / exe, os.X_OK), f"lib/quarno/{exe} missing or not executable")
    share = prefix / "share"
    for f in ("doc/quarno/Quarno.html", "doc/quarno/copyright", "doc/quarno/changelog.gz", "doc-base/quarno",
              f"icons/hicolor/scalable/apps/{app_id}.svg",
              f"icons/hicolor/48x48/apps/{app_id}.png",
              f"applications/{app_id}.desktop",
              f"metainfo/{app_id}.metainfo.xml",
              "man/man1/quarno.1.gz", "man/man1/quarno-pkzip.1.gz"):
        check((share / f).is_file(), f"share/{f} not installed")

    desktop = share / f"applications/{app_id}.desktop"
    r = run(["desktop-file-validate", str(desktop)])
    check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate:\n{r.stdout}{r.stderr}")
    r = run(["appstreamcli", "validate", "--no-net", str(share / f"metainfo/{app_id}.metainfo.xml")])
    check(r.returncode == 0, f"appstreamcli validate:\n{r.stdout}{r.stderr}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop)
    check(entry["Desktop Entry"]["Exec"].split()[0] == "quarno", "the desktop entry does not start quarno")
    check(entry["Desktop Entry"]["Icon"] == app_id, "the desktop entry's icon is not the installed one")
    metainfo = (share / f"metainfo/{app_id}.metainfo.xml").read_text()
    check(f'<release version="{args.version}"' in metainfo, "the metainfo's release is not this version")

    for page in ("quarno.1", "quarno-pkzip.1"):
        text = gzip.decompress((share / "man/man1" / f"{page}.gz").read_bytes()).decode()
        r = run(["groff", "-man", "-ww", "-z"], input=text)
        check(r.returncode == 0 and not r.stderr.strip(), f"{page} does not format cleanly:\n{r.stderr}")

    # No display at all: these must answer before any window system is touched.
    env = headless_env()
    r = run([str(link), "--version"], env=env)
    check(r.returncode == 0 and r.stdout == f"Quarno {args.version}\n", f"quarno --version: {r.returncode} {r.stdout!r} {r.stderr!r}")
    for opt in ("--help", "-h"):
        r = run([str(link), opt], env=env)
        check(r.returncode == 0 and r.stdout.startswith("Usage: quarno") and "--version" in r.stdout,
              f"quarno {opt}: {r.returncode} {r.stdout!r} {r.stderr!r}")
    r = run([str(progdir / "PKZIP.EXE"), "--help"], env=env)
    check(r.returncode == 0 and "Usage: PKZIP.EXE" in r.stdout, f"PKZIP.EXE --help: {r.returncode} {r.stderr!r}")
    r = run([str(progdir / "PKZIP.EXE"), "--version"], env=env)
    check(r.returncode == 0 and r.stdout == f"PKZIP.EXE {args.version}\n",
          f"PKZIP.EXE --version: {r.returncode} {r.stdout!r} {r.stderr!r}")


# ---- desktop ---------------------------------------------------------------------------------

# Centres of the controls in twips, relative to the window's area below the menu bar (the rows
# sit in a sunken frame at (36, 828) whose scrolled area starts at (-24, 24) inside it).
ROW_AREA = (36 - 24, 828 + 24)
SOURCE_1 = (684 + 3930 / 2, 3 + 285 / 2)
DEST_1 = (4728 + 3852 / 2, 3 + 285 / 2)
ZIP_1 = (8700 + 405 / 2, 300 / 2)
TICK_2 = (180 + 210 / 2, 324 + 48 + 195 / 2)
AREA_TWIPS = (9588, 5796)


def xdo(*a, check_rc=True):
    r = run(["xdotool", *map(str, a)], timeout=60)
    if check_rc:
        check(r.returncode == 0, f"xdotool {' '.join(map(str, a))}: {r.stderr}")
    return r.stdout


def visible_windows(name):
    r = run(["xdotool", "search", "--onlyvisible", "--name", name], timeout=30)
    return [w for w in r.stdout.split()]


class Window:
    def __init__(self, wid):
        self.wid = wid
        geo = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", wid).split())
        width, height = int(geo["WIDTH"]), int(geo["HEIGHT"])
        self.scale = width / AREA_TWIPS[0]
        self.area_top = height - AREA_TWIPS[1] * self.scale  # the menu bar is above

    def point(self, control):
        # +1 for the frame's line
        x = (ROW_AREA[0] + control[0]) * self.scale + 1
        y = self.area_top + (ROW_AREA[1] + control[1]) * self.scale + 1
        return round(x), round(y)

    def click(self, control):
        xdo("mousemove", "--sync", "--window", self.wid, *self.point(control))
        xdo("click", "1")

    def focus(self):
        xdo("windowfocus", "--sync", self.wid)


def screenshot(path):
    run(["import", "-window", "root", str(path)], timeout=60)


def zippers_running(exe):
    """Processes whose program is our installed zipper (detached by the workbench),
    or the window program it hands over to."""
    programs = {str(exe), str(Path(exe).parent / "pkzip-window")}
    pids = []
    for p in Path("/proc").iterdir():
        if p.name.isdigit():
            try:
                if os.readlink(p / "exe") in programs:
                    pids.append(int(p.name))
            except OSError:
                pass
    return pids


def read_settings(path):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    check(ini.read(path), f"no settings file at {path}")

    def value(section, key):
        v = ini.get(section, key, fallback=None)
        if v is not None and len(v) >= 2 and v[0] == v[-1] == '"':
            v = v[1:-1]
        return v

    return value


def test_desktop_inside(args, tmp):
    prefix = tmp / "prefix"
    install(args.build_dir, prefix)
    zipper = (prefix / "lib/quarno/PKZIP.EXE").resolve()

    # A blank in the folder name: the pattern must reach the zipper as one argument.
    src = tmp / "my src"
    (src / "sub").mkdir(parents=True)
    files = {"a.txt": b"alpha\n" * 500, "b c.txt": b"bravo charlie\n", "noext": bytes(range(256)) * 40}
    for name, data in files.items():
        (src / name).write_bytes(data)
    (src / "sub/inner.txt").write_text("not recursive\n")
    (tmp / "out").mkdir()
    pattern = f"{src}/*.*"
    archive = tmp / "out/a.zip"

    config = tmp / "config"
    config.mkdir()
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    log = open(tmp / "quarno.log", "w+")
    # Qt's own options reach Qt (stray arguments are refused, see unattended_test.py).
    proc = subprocess.Popen([str(prefix / "bin/quarno"), "-platform", "xcb"],
                            env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
    shots = Path(args.shots)
    try:
        def main_window():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
            found = visible_windows("^Quarno$")
            return found[0] if found else None

        win = Window(poll("the main window", main_window, 120))
        win.focus()
        win.click(SOURCE_1)
        xdo("type", "--delay", "15", pattern)
        win.click(DEST_1)
        xdo("type", "--delay", "15", str(archive))
        win.click(TICK_2)
        screenshot(shots / "desktop-typed.png")
        win.click(ZIP_1)

        # The zipper field is empty, so the workbench first says where it will look.
        def message_box():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
            return [w for w in visible_windows("^Quarno$") if w != win.wid]

        box = poll("the message about the default zipper", message_box, 60)[0]
        screenshot(shots / "desktop-message.png")
        xdo("windowfocus", "--sync", box)
        xdo("key", "Return")
        poll("the message to close", lambda: box not in visible_windows("^Quarno$"), 60)

        def archive_ok():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
            if len(visible_windows("^Quarno$")) > 1:
                raise Failed("a message box appeared instead of the zipper's archive")
            return archive.is_file() and run(["unzip", "-tqq", str(archive)]).returncode == 0

        try:
            poll(f"a valid archive at {archive}", archive_ok, 120, step=0.25)
        except Failed:
            screenshot(shots / "desktop-no-archive.png")
            raise
        entries = sorted(run(["unzip", "-Z1", str(archive)]).stdout.splitlines())
        check(entries == sorted(files), f"archive entries {entries}, expected {sorted(files)}")
        for name, data in files.items():
            got = subprocess.run(["unzip", "-p", str(archive), name], capture_output=True, timeout=60).stdout
            check(got == data, f"entry {name} does not hold the file's bytes")
        poll("the zipper to finish", lambda: not zippers_running(zipper), 60, step=0.25)
        # It showed its window: the window program took a place on the screen.
        check((runtime / "quarno/pkzip-window-0").exists(), "the zipper showed no window")

        win.focus()
        xdo("key", "alt+x")
        try:
            rc = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            screenshot(shots / "desktop-no-exit.png")
            raise Failed("Exit did not end the program")
        check(rc == 0, f"quarno ended with {rc}")
    except Failed as e:
        log.seek(0)
        raise Failed(f"{e}\nquarno's output:\n{log.read()}") from None
    finally:
        stop(proc)
        for pid in zippers_running(zipper):
            os.kill(pid, signal.SIGTERM)

    value = read_settings(config / "Quarno/Quarno.ini")
    check(value("SPTH", "1") == pattern, f"[SPTH] 1 = {value('SPTH', '1')!r}, typed {pattern!r}")
    check(value("DPTH", "1") == str(archive), f"[DPTH] 1 = {value('DPTH', '1')!r}, typed {archive}")
    for row in range(1, ROWS + 1):
        want = "0" if row == UNTICKED_ROW else "1"
        check(value("ZP", str(row)) == want, f"[ZP] {row} = {value('ZP', str(row))!r}, expected {want}")
        if row > 1:
            check(value("SPTH", str(row)) in ("", None) and value("DPTH", str(row)) in ("", None),
                  f"row {row} was never typed into but holds a path")
    check(value("PKPATH", "1") == str(zipper), f"[PKPATH] 1 = {value('PKPATH', '1')!r}, expected {zipper}")


def arguments(p):
    p.add_argument("mode", choices=["layout", "desktop", "desktop-inside"])
    p.add_argument("--build-dir", type=Path, required=True)
    p.add_argument("--app-id", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--shots", default=".", help="folder for the screenshots taken on the way")


def run_test(args, tmp):
    Path(args.shots).mkdir(parents=True, exist_ok=True)
    if args.mode == "desktop-inside":
        return test_desktop_inside(args, tmp)
    if args.mode == "layout":
        return test_layout(args, tmp)
    return run_again_under_xvfb(args, "desktop-inside", tmp, ("xdotool", "unzip", "import"), "the desktop test", 900)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-installed-"))
