#!/usr/bin/env python3
"""The X server dies while a path is being typed: the rows are saved as at a session end, the
text being typed included, before the program ends.

The test runs an X server of its own (Xvfb), types into row 1's destination without leaving the
field, makes sure the program has taken every key (a tooltip it opens later shows it), and kills
the server.
"""
import os
import signal
import subprocess
import sys
from pathlib import Path

from xsession import SKIP, Failed, check, main, own_x_server, poll

AREA_TWIPS = (9588, 5796)
DEST_1_TWIPS = (36 - 24 + 4728 + 3852 / 2, 828 + 24 + 3 + 285 / 2)
SELECT_ALL_TWIPS = ((4 + 12) * 15, 16 * 15)  # the toolbar's first button


def xdo(*a):
    r = subprocess.run(["xdotool", *map(str, a)], capture_output=True, text=True, timeout=60)
    return r.stdout.strip() if r.returncode == 0 else ""


def windows_of(proc):
    return xdo("search", "--onlyvisible", "--pid", proc.pid).split()


def test(args, tmp, server):
    config = tmp / "config"
    (config / "Quarno").mkdir(parents=True)
    (config / "Quarno/Quarno.ini").write_bytes(b"[SPTH]\n2=/kept/*.*\n")
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    log_path = tmp / "quarno.log"
    proc = subprocess.Popen([str(Path(args.build_dir).resolve() / "bin/quarno")], env=env,
                            stdout=open(log_path, "w"), stderr=subprocess.STDOUT, cwd=tmp)
    try:
        def main_window():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
            found = windows_of(proc)
            return found[0] if len(found) == 1 and xdo("getwindowname", found[0]) == "Quarno" else None

        win = poll("the main window", main_window, 120)
        geo = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", win).split())
        scale = int(geo["WIDTH"]) / AREA_TWIPS[0]
        area_top = int(geo["HEIGHT"]) - AREA_TWIPS[1] * scale  # the menu bar is above

        def point(twips):
            return round(twips[0] * scale) + 1, round(area_top + twips[1] * scale) + 1

        typed = "/typed/while/the/display/died.zip"
        xdo("windowfocus", "--sync", win)
        xdo("mousemove", "--sync", "--window", win, *point(DEST_1_TWIPS))
        xdo("click", "1")
        xdo("type", "--delay", "10", typed)
        # The pointer resting on the toolbar opens a tooltip (no focus change): once it shows, the
        # program has handled every key typed before.
        xdo("mousemove", "--sync", "--window", win, *point(SELECT_ALL_TWIPS))
        poll("the toolbar's tooltip", lambda: len(windows_of(proc)) > 1, 30)
        check(proc.poll() is None, "quarno ended before the X server")

        server.send_signal(signal.SIGKILL)
        server.wait(timeout=30)
        try:
            rc = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failed("quarno did not end when its X server died")
        text = (config / "Quarno/Quarno.ini").read_text()
        check(f"\n1={typed}\n" in text.split("[DPTH]", 1)[-1], f"the text being typed was not saved: {text!r}")
        check("\n2=/kept/*.*\n" in text, f"another row was lost: {text!r}")
        check("[ZP]\n" in text, f"the tick marks were not saved: {text!r}")
        print(f"quarno ended with {rc} when its X server died; the settings hold the typed text")
    except Failed as e:
        raise Failed(f"{e}\n--- quarno printed:\n{log_path.read_text()}") from None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def arguments(p):
    p.add_argument("--build-dir", type=Path, required=True)


def run_test(args, tmp):
    with own_x_server(tmp) as (server, display):
        if not display:
            return SKIP
        os.environ["DISPLAY"] = f":{display}"
        os.environ.pop("XAUTHORITY", None)
        return test(args, tmp, server)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-display-"))
