#!/usr/bin/env python3
"""The built program as a screen reader sees it: under Xvfb, on a D-Bus session of its own with
the accessibility bus (AT-SPI), it reads the tree, checks the names, roles and states, and zips
the ticked rows through the toolbar's Zip Selected press action; the toolbar's Browse browses for
the focused field, the About menu item's press replies before the box opens, and the System
Information window reads each caption with its value. A start on an accessibility bus that is
not there must still come up and answer. The zipper's own window, left with a failure, is a
named frame whose Close button and messages the keyboard reaches.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from window_test import send_wm_close
from xsession import SKIP, again, check, main, poll, run_again_under_xvfb, stop

ROWS = 20
TICKED = (2, 5)
TOOLBAR = ["Select All", "Deselect All", "Zip Selected", "Browse"]
FACTS = ["Free Memory:", "Free Resources:", "Windows Version:", "MS-DOS Version:", "Coprocessor:", "Under 32-bit:",
         "Paging:", "Processor:", "Mode:", "Windows Directory:", "System Directory:"]


def quarno_env(tmp, name, **extra):
    config = tmp / name / "config"
    (config / "Quarno").mkdir(parents=True)
    runtime = tmp / name / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb",
               QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **extra)
    env.pop("WAYLAND_DISPLAY", None)
    return env, config / "Quarno/Quarno.ini"


def main_window_shown(proc):
    check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quarno$"], capture_output=True, text=True,
                       timeout=30)
    return r.stdout.split()


def application(desktop, pid):
    """The program of process `pid` on the accessibility bus, or None while it is not there."""
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, depth=0):
    """Every accessible below node, with its parent, depth first."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield node, child
        yield from walk(child, depth + 1)


def test_tree(args, tmp):
    import pyatspi

    try:
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.childCount
    except Exception as e:  # the registry daemon is the platform's, not Quarno's
        print(f"SKIPPED: the AT-SPI registry cannot be reached here: {e}")
        return SKIP

    zipper = tmp / "zipper.sh"
    done = tmp / "zipped"
    done.mkdir()
    # Records its archive argument, one file per run, written aside and renamed so that a
    # record is never seen half written.
    zipper.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" > '{done}'/.run.$$ && mv '{done}'/.run.$$ '{done}'/run.$$\n")
    zipper.chmod(0o755)
    env, ini = quarno_env(tmp, "tree")
    ini.write_text("[ZP]\n" + "".join(f"{i}={1 if i in TICKED else 0}\n" for i in range(1, ROWS + 1))
                   + "[SPTH]\n" + "".join(f"{i}={tmp}/src{i}/*.*\n" for i in range(1, ROWS + 1))
                   + "[DPTH]\n" + "".join(f"{i}={tmp}/out{i}.zip\n" for i in range(1, ROWS + 1))
                   + f"[PKPATH]\n1={zipper}\n")
    log = open(tmp / "quarno.log", "w+")
    proc = subprocess.Popen([str(args.program)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
    try:
        poll("the main window", lambda: main_window_shown(proc), 120)

        app = poll("Quarno on the accessibility bus", lambda: application(desktop, proc.pid), 60, step=0.5)

        def tree_complete():
            nodes = list(walk(app))
            names = {c.name for _, c in nodes}
            return nodes if f"Destination Zip, row {ROWS}" in names else None

        nodes = poll("the rows in the accessibility tree", tree_complete, 60, step=0.5)
        by_name = {}
        for parent, node in nodes:
            by_name.setdefault((node.getRole(), node.name), []).append((parent, node))

        def one(role, name):
            found = by_name.get((role, name), [])
            check(len(found) == 1, f"{len(found)} accessibles with role {role} and name {name!r}")
            return found[0][1]

        def showing(node):
            return node.getState().contains(pyatspi.STATE_SHOWING)

        for row in range(1, ROWS + 1):
            tick = one(pyatspi.ROLE_CHECK_BOX, f"Tick row {row}")
            check(tick.description == f"Zip Selected zips row {row} while it is ticked",
                  f"row {row}'s tick box is described as {tick.description!r}")
            source = one(pyatspi.ROLE_TEXT, f"Source folder, row {row}")
            dest = one(pyatspi.ROLE_TEXT, f"Destination Zip, row {row}")
            button = one(pyatspi.ROLE_PUSH_BUTTON, f"Zip row {row}")
            check(f"row {row}" in button.description, f"row {row}'s Zip button is described as {button.description!r}")
            check(tick.getState().contains(pyatspi.STATE_CHECKED) == (row in TICKED),
                  f"row {row}'s tick box reads {'' if row in TICKED else 'un'}ticked wrongly")
            if row == 1:
                check(showing(source), "row 1 is not reported as showing")
            if row == ROWS:  # below the panel's frame until it scrolls
                for node in (tick, source, dest, button):
                    check(not showing(node), f"{node.name!r}, scrolled out of view, is reported as showing")

        field = one(pyatspi.ROLE_TEXT, "Full Path to PKZIP.EXE")
        labels = [t.name for r in field.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        check(labels == ["Full Path to PKZIP.EXE:"], f"the zipper field is labelled by {labels}")

        bars = [n for _, n in nodes if n.getRole() == pyatspi.ROLE_TOOL_BAR]
        check(len(bars) == 1, f"{len(bars)} tool bars")
        buttons = [bars[0].getChildAtIndex(i) for i in range(bars[0].childCount)][:len(TOOLBAR)]
        check([(b.getRole(), b.name) for b in buttons] == [(pyatspi.ROLE_PUSH_BUTTON, n) for n in TOOLBAR],
              f"the tool bar's first children are {[(b.getRoleName(), b.name) for b in buttons]}")
        one(pyatspi.ROLE_MENU_ITEM, "Help")
        for _, n in nodes:
            check(n.name == n.name.strip(" "), f"the accessible name {n.name!r} has padding blanks")
        one(pyatspi.ROLE_SCROLL_BAR, "Rows")
        nameless = [f"{p.getRoleName()} {p.name!r} > {n.getRoleName()}" for p, n in nodes
                    if n.getState().contains(pyatspi.STATE_FOCUSABLE) and not n.name.strip()]
        check(not nameless, f"focusable objects without a name: {nameless}")

        action = buttons[2].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names, f"Zip Selected has the actions {names}")
        check(action.doAction(names.index("Press")), "Zip Selected refused its press action")

        def zipped():
            # The rows' zippers start together but end in any order: wait for them all.
            got = sorted(p.read_text().strip() for p in done.glob("run.*"))
            return got if len(got) >= len(TICKED) else None

        got = poll("the zipper runs for the ticked rows", zipped, 60)
        check(got == sorted(f"{tmp}/out{i}.zip" for i in TICKED), f"the press zipped {got}")
        check(proc.poll() is None, "quarno ended after the press")

        browse_for_the_focused_field(pyatspi, app, one, buttons[3])
        about_and_system_information(pyatspi, app, by_name)
        check(proc.poll() is None, "quarno ended after the dialogs")
    finally:
        stop(proc)
        log.seek(0)
        print(log.read())
    return 0


def press(node, action_name="Press"):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(action_name in names, f"{node.name!r} has the actions {names}")
    check(action.doAction(names.index(action_name)), f"{node.name!r} refused its {action_name} action")


def window(pyatspi, app, title):
    """The shown top-level window of the program with that title, else None."""
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        try:
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        except Exception:  # a window closing as it is read
            continue
    return None


def child_named(node, role, name):
    for _, n in walk(node):
        if n.getRole() == role and n.name == name:
            return n
    return None


def browse_for_the_focused_field(pyatspi, app, one, browse):
    """The zipper field left for row 3's source field: the toolbar's Browse is for the source."""
    zipper_field = one(pyatspi.ROLE_TEXT, "Full Path to PKZIP.EXE")
    source = one(pyatspi.ROLE_TEXT, "Source folder, row 3")
    for field in (zipper_field, source):
        check(field.queryComponent().grabFocus(), f"{field.name!r} did not take the focus")
        poll(f"the focus in {field.name!r}", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 30)
    press(browse)
    dialog = poll("the browse dialog", lambda: window(pyatspi, app, "Browse for source path...")
                  or window(pyatspi, app, "Browse for PKZIP.EXE..."), 60, step=0.5)
    check(dialog.name == "Browse for source path...", f"the toolbar's Browse opened {dialog.name!r}")
    cancel = poll("the browse dialog's Cancel", lambda: child_named(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), 30)
    press(cancel)
    poll("the browse dialog to close", lambda: window(pyatspi, app, dialog.name) is None, 60, step=0.5)


def about_and_system_information(pyatspi, app, by_name):
    """The About item's press replies, the box opening after it; System Information, opened from
    the box, reads each caption with its value, and OK closes each window."""
    items = by_name.get((pyatspi.ROLE_MENU_ITEM, "About Quarno"), [])
    check(len(items) == 1, f"{len(items)} menu items About Quarno")
    press(items[0][1])
    about = poll("the about box", lambda: window(pyatspi, app, "About"), 60, step=0.5)
    press(poll("System Info...", lambda: child_named(about, pyatspi.ROLE_PUSH_BUTTON, "System Info..."), 30))
    info = poll("the System Information window", lambda: window(pyatspi, app, "System Information"), 60, step=0.5)

    def facts():
        texts = [info.getChildAtIndex(i) for i in range(info.childCount)]
        return texts if len(texts) == len(FACTS) + 1 else None

    children = poll("the facts of the System Information window", facts, 30, step=0.5)
    read = [(c.getRoleName(), c.name) for c in children]
    check(all(c.getRole() in (pyatspi.ROLE_LABEL, getattr(pyatspi, "ROLE_STATIC", None))
              for c in children[:len(FACTS)]), f"the facts read as {read}")
    for child, caption in zip(children, FACTS):
        value = child.name[len(caption):].strip()
        check(child.name.startswith(caption + " ") and value, f"{caption!r} reads as {child.name!r}")
    check((children[-1].getRole(), children[-1].name) == (pyatspi.ROLE_PUSH_BUTTON, "OK"),
          f"the last child of System Information reads as {read[-1]}")
    press(children[-1])
    poll("System Information to close", lambda: window(pyatspi, app, "System Information") is None, 60, step=0.5)
    press(child_named(about, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    poll("the about box to close", lambda: window(pyatspi, app, "About") is None, 60, step=0.5)


def test_no_bus(args, tmp):
    """An accessibility bus that is not there: the program comes up and still answers."""
    env, ini = quarno_env(tmp, "nobus", AT_SPI_BUS_ADDRESS=f"unix:path={tmp}/no-such-bus",
                          DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp}/no-such-session")
    ini.write_text("")
    proc = subprocess.Popen([str(args.program)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            cwd=tmp)
    try:
        wid = poll("the main window without a bus", lambda: main_window_shown(proc), 120)[0]
        # A window that answers takes a close request and ends.
        send_wm_close(wid)
        poll("the program to end after its window closed", lambda: proc.poll() is not None, 60)
        check(proc.returncode == 0, f"quarno without a bus ended with {proc.returncode}")
    finally:
        stop(proc)


def test_zipper_window(args, tmp):
    """A zip that matches nothing leaves the zipper's window up: a frame named by its title, its
    parts named, taking the input focus from the window manager now, and closed by Escape."""
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    env, _ = quarno_env(tmp, "zipper", QUARNO_SHOW_STATE="4")
    (tmp / "src").mkdir()
    proc = subprocess.Popen([str(args.zipper), str(tmp / "out.zip"), str(tmp / "src/*.xyz")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp)
    try:
        def frame():
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is None or app.get_process_id() != proc.pid:
                        continue
                    for j in range(app.childCount):
                        window = app.getChildAtIndex(j)
                        if window is not None and window.name == "PKZIP.EXE - out.zip":
                            return window
                except Exception:
                    continue
            return None

        window = poll("the zipper's window on the accessibility bus", frame, 60, step=0.5)
        check(window.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG),
              f"the zipper's window is a {window.getRoleName()}")

        def finished():
            nodes = [n for _, n in walk(window)]
            buttons = [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Close"]
            return nodes if buttons and buttons[0].getState().contains(pyatspi.STATE_SHOWING) else None

        nodes = poll("the outcome with its Close button", finished, 60, step=0.5)
        named = {(n.getRole(), n.name): n for n in nodes}
        check((pyatspi.ROLE_PROGRESS_BAR, "Progress") in named, "no progress bar named Progress")
        check(any(n.name == "Messages" for n in nodes), "no message area named Messages")
        close = named[(pyatspi.ROLE_PUSH_BUTTON, "Close")]
        check(close.getState().contains(pyatspi.STATE_FOCUSABLE), "Close is not focusable")
        status = [n for n in nodes if n.getRole() == pyatspi.ROLE_STATUS_BAR]
        check(len(status) == 1 and status[0].name.startswith("Nothing matched"),
              f"the outcome reads {[n.name for n in status]}")

        wid = poll("the zipper's X window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^PKZIP.EXE - out.zip$"], capture_output=True,
            text=True, timeout=30).stdout.split(), 30)[0]
        hints = subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True, text=True, timeout=30).stdout
        check("accepts input or input focus: True" in hints, f"the finished window refuses the focus: {hints}")
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], timeout=30)
        subprocess.run(["xdotool", "key", "Escape"], timeout=30)
        poll("the zipper to end once Escape closed its window", lambda: proc.poll() is not None, 30)
        check(proc.returncode == 4, f"the zipper ended with {proc.returncode}")
    finally:
        stop(proc)


def with_pyatspi():
    """A Python that has the Debian package's pyatspi: this one, or the system's own."""
    for python in dict.fromkeys((sys.executable, "/usr/bin/python3")):
        if shutil.which(python) and subprocess.run([python, "-c", "import pyatspi"], capture_output=True,
                                                   timeout=60).returncode == 0:
            return python
    return None


def arguments(p):
    p.add_argument("mode", choices=["run", "session", "inside"])
    p.add_argument("--program", type=Path, required=True)
    p.add_argument("--zipper", type=Path, required=True)
    p.add_argument("--python", default=sys.executable)


def run_test(args, tmp):
    if args.mode == "inside":
        test_no_bus(args, tmp)
        result = test_tree(args, tmp)
        if result != SKIP:
            test_zipper_window(args, tmp)
        return result
    if args.mode == "session":
        # A session bus of its own: the accessibility bus is started on it when first asked for.
        cmd = ["dbus-run-session", "--", args.python, __file__, *again(args, "inside", tmp)]
        return subprocess.run(cmd, timeout=600).returncode
    missing = [t for t in ("dbus-run-session", "/usr/libexec/at-spi-bus-launcher") if not shutil.which(t)]
    python = with_pyatspi()
    if not python:
        missing.append("python3-pyatspi (no Python here imports pyatspi)")
    if missing:
        print(f"SKIPPED: no AT-SPI bus can be brought up here, missing: {', '.join(missing)}")
        return SKIP
    args.python = python
    return run_again_under_xvfb(args, "session", tmp, ("xdotool", "dbus-run-session"), "the accessibility test", 600)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-a11y-"))
