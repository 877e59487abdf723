#!/usr/bin/env python3
"""The built program on a real X server (Xvfb, 1280 x 1024), driven from outside with xdotool.

It checks that the main window is centred with its laid-out size, and that the toolbar answers
the first click after the browse dialog closes, whichever way it was closed: Esc or Enter sent to
the dialog's window, Esc typed, the window manager's close request, a click on Cancel or OK. Every click on
Browse after the first is made without moving the pointer.
"""
import ctypes
import os
import subprocess
import sys
import time
from pathlib import Path

from xsession import Failed, capture, check, main, poll, run_again_under_xvfb, stop

SCREEN = (1280, 1024)
AREA_TWIPS = (9588, 5796)
# Browse is the toolbar's fourth button; buttons are 24 pixels wide from x = 4 at 96 DPI.
BROWSE_TWIPS = ((4 + 24 * 3 + 12) * 15, 16 * 15)
# Row 1's source field, in the scrolled row area (see installed_test.py).
SOURCE_1_TWIPS = (36 - 24 + 684 + 3930 / 2, 828 + 24 + 3 + 285 / 2)
BROWSE_TITLE = "^Browse for source path...$"


def run(cmd, timeout=60, **kw):
    return capture(cmd, timeout, **kw)


def xdo(*a):
    r = run(["xdotool", *map(str, a)])
    check(r.returncode == 0, f"xdotool {' '.join(map(str, a))}: {r.stderr}")
    return r.stdout


def visible(name):
    return run(["xdotool", "search", "--onlyvisible", "--name", name]).stdout.split()


def has_focus(wid):
    r = run(["xdotool", "getwindowfocus"])
    return r.returncode == 0 and r.stdout.strip() == str(wid)


def keys_down():
    """The keycodes the X server holds down."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    check(dpy, "cannot open the display to ask for the keys held down")
    try:
        keys = (ctypes.c_char * 32)()
        x11.XQueryKeymap(dpy, keys)
        return [8 * i + bit for i, byte in enumerate(keys.raw) for bit in range(8) if byte & (1 << bit)]
    finally:
        x11.XCloseDisplay(dpy)


def geometry(wid):
    geo = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", wid).split())
    return int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])


def send_wm_close(wid):
    """What a window manager does for the close box: a WM_DELETE_WINDOW request."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(None)
    check(dpy, "cannot open the display for the close request")
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(wid)
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        check(x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev)) != 0, "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def test_inside(args, tmp):
    shots = Path(args.shots)
    config = tmp / "config"
    config.mkdir()
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    start_dir = tmp / "start"
    start_dir.mkdir()
    # Seen on the dialog's screenshot: the file list shows the file, not the hidden one.
    (start_dir / "report.txt").write_text("r\n")
    (start_dir / ".hidden").write_text("h\n")
    (config / "Quarno").mkdir()
    # The source browse opens here: a small folder keeps the dialog quick to fill.
    (config / "Quarno/Quarno.ini").write_text(f"[Default Paths]\nSource={start_dir}/\n")
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    log = open(tmp / "quarno.log", "w+")
    proc = subprocess.Popen([str(args.program)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
    try:
        def alive():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")

        def main_window():
            alive()
            found = visible("^Quarno$")
            return found[0] if found else None

        win = poll("the main window", main_window, 120)

        def placed():
            x, y, width, height = geometry(win)
            laid_out = height != 480 and width != 640
            return laid_out and (x, y) == ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)

        try:
            poll("the main window to take its laid-out size and place", placed, 10)
        except Failed:
            pass  # the checks below say what is wrong
        x, y, width, height = geometry(win)
        check(height != 480 and width != 640, f"the main window has Qt's default size {width} x {height}")
        check((x, y) == ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2),
              f"the main window of {width} x {height} sits at ({x}, {y}), not centred on {SCREEN}")

        scale = width / AREA_TWIPS[0]
        area_top = height - AREA_TWIPS[1] * scale  # the menu bar is above

        def point(twips):
            return round(twips[0] * scale), round(area_top + twips[1] * scale)

        xdo("windowfocus", "--sync", win)
        xdo("mousemove", "--sync", "--window", win, *point(SOURCE_1_TWIPS))
        xdo("click", "1")
        xdo("mousemove", "--sync", "--window", win, *point(BROWSE_TWIPS))

        def dialog():
            alive()
            found = visible(BROWSE_TITLE)
            return found[0] if found else None

        def click_browse(after):
            xdo("click", "1")
            try:
                d = poll(f"the browse dialog after {after}", dialog, 10)
                # A key left held down by the closing would repeat into it and close it again.
                poll(f"the browse dialog to take the keyboard focus after {after}", lambda: has_focus(d), 10)
                held = keys_down()
                check(not held, f"keys {held} are held down after {after}: their repeats would close the dialog")
                check(d in visible(BROWSE_TITLE), f"the browse dialog closed by itself after {after}")
                return d
            except Failed:
                screenshot(shots / "toolbar-no-dialog.png")
                raise

        def gone(wid, how):
            poll(f"the browse dialog to close by {how}", lambda: wid not in visible(BROWSE_TITLE), 20)

        def press_button(d, which):
            # Cancel and OK sit at the dialog's lower right (twips 3390/2355, 3900; 900 x 345).
            dx, dy, dw, dh = geometry(d)
            s = dw / 4500
            left = 3390 if which == "Cancel" else 2355
            bx, by = round((left + 450) * s), round((3900 + 172) * s)
            pointer = run(["xdotool", "getmouselocation", "--shell"]).stdout
            xdo("mousemove", "--sync", "--window", d, bx, by)
            xdo("click", "1")
            # Back to where the pointer was, so the next click on Browse is made without a move
            # seen by the main window.
            loc = dict(line.split("=", 1) for line in pointer.split())
            xdo("mousemove", "--sync", loc["X"], loc["Y"])

        closings = [
            ("Esc sent to the dialog's window", lambda d: xdo("key", "--window", d, "Escape")),
            ("Esc typed", lambda d: (xdo("windowfocus", "--sync", d), xdo("key", "Escape"))),
            ("the window manager's close request", send_wm_close),
            ("Enter sent to the dialog's window (OK)", lambda d: xdo("key", "--window", d, "Return")),
            ("Cancel", lambda d: press_button(d, "Cancel")),
            ("OK", lambda d: press_button(d, "OK")),
        ]

        d = click_browse("the first click")
        screenshot(shots / "toolbar-dialog.png")
        for how, close in closings:
            close(d)
            gone(d, how)
            # Nothing seen from outside tells when the program is done with the closing: a click
            # at once can come while the dialog still holds the input.
            time.sleep(0.3)
            d = click_browse(f"closing it with {how}")
        xdo("key", "--window", d, "Escape")
        gone(d, "a last Esc")
        screenshot(shots / "toolbar-after.png")

        xdo("windowfocus", "--sync", win)
        xdo("key", "alt+x")
        check(proc.wait(timeout=60) == 0, f"quarno ended with {proc.returncode}")
    except Failed as e:
        log.seek(0)
        raise Failed(f"{e}\nquarno's output:\n{log.read()}") from None
    finally:
        stop(proc)


def screenshot(path):
    run(["import", "-window", "root", str(path)])


def arguments(p):
    p.add_argument("mode", choices=["window", "window-inside"])
    p.add_argument("--program", type=Path, required=True)
    p.add_argument("--shots", default=".")


def run_test(args, tmp):
    Path(args.shots).mkdir(parents=True, exist_ok=True)
    if args.mode == "window-inside":
        return test_inside(args, tmp)
    return run_again_under_xvfb(args, "window-inside", tmp, ("xdotool", "import"), "the window test", 600, SCREEN)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-window-"))
