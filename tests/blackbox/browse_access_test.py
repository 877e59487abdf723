#!/usr/bin/env python3
"""A whole source browse by screen reader alone: under Xvfb, on a D-Bus session of its own with
the accessibility bus (AT-SPI), it leaves a source field, presses the toolbar's Browse, finds
the dialog's lists by their names, opens a folder through its row's action, presses OK and
reads the folder the field took.
"""
import subprocess
import sys
from pathlib import Path

from accessibility_test import application, quarno_env, walk, with_pyatspi
from xsession import SKIP, again, check, main, poll, run_again_under_xvfb, stop

TITLE = "Browse for source path..."


def action(node, name):
    act = node.queryAction()
    names = [act.getName(i) for i in range(act.nActions)]
    check(name in names, f"{node.getRoleName()} {node.name!r} has the actions {names}, not {name}")
    check(act.doAction(names.index(name)), f"{node.name!r} refused its {name} action")


def test_browse(args, tmp):
    import pyatspi

    row_role = pyatspi.ROLE_TABLE_CELL  # Qt gives a tree's items to AT-SPI as table cells

    try:
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.childCount
    except Exception as e:  # the registry daemon is the platform's, not Quarno's
        print(f"SKIPPED: the AT-SPI registry cannot be reached here: {e}")
        return SKIP

    src = tmp / "data/src"
    (src / "pick/deeper").mkdir(parents=True)
    (src / "other").mkdir()
    (src / "f2.txt").write_text("f\n")
    (src / "pick/inside.txt").write_text("i\n")
    env, ini = quarno_env(tmp, "browse")
    ini.write_text(f"[SPTH]\n1={src}/f2.txt\n[Default Paths]\nSource={src}/\n")
    log = open(tmp / "quarno.log", "w+")
    proc = subprocess.Popen([str(args.program)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
    try:
        def application_alive():
            check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
            return application(desktop, proc.pid)

        app = poll("Quarno on the accessibility bus", application_alive, 120, step=0.5)

        def find(root, role, name):
            for _, node in walk(root):
                if node.getRole() == role and node.name == name:
                    return node
            return None

        field = poll("the first source field", lambda: find(app, pyatspi.ROLE_TEXT, "Source folder, row 1"), 60,
                     step=0.5)
        frame = poll("the main window", lambda: find(app, pyatspi.ROLE_FRAME, "Quarno"), 10)
        # The window takes the keyboard, then the field is entered and left, as a tab past it would.
        frame.queryComponent().grabFocus()
        field.queryComponent().grabFocus()
        poll("the source field to take the focus", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
        find(app, pyatspi.ROLE_CHECK_BOX, "Tick row 1").queryComponent().grabFocus()
        bar = next(n for _, n in walk(app) if n.getRole() == pyatspi.ROLE_TOOL_BAR)
        action(find(bar, pyatspi.ROLE_PUSH_BUTTON, "Browse"), "Press")

        dialog = poll("the browse dialog", lambda: find(app, pyatspi.ROLE_DIALOG, TITLE), 30, step=0.3)
        folders = poll("the folder list", lambda: find(dialog, pyatspi.ROLE_TREE, "Folders"), 10)
        files = find(dialog, pyatspi.ROLE_LIST, "Files in the folder")
        check(files is not None, "no list named 'Files in the folder' in the dialog")
        drive = find(dialog, pyatspi.ROLE_COMBO_BOX, "Drive")
        check(drive is not None, "no combo box named 'Drive' in the dialog")
        shown = drive.queryText().getText(0, -1)
        check(shown.startswith("/"), f"the drive list reads {shown!r}, not the drive it shows")
        for _, node in walk(dialog):
            state = node.getState()
            if state.contains(pyatspi.STATE_FOCUSABLE) and state.contains(pyatspi.STATE_SHOWING):
                check(node.name.strip(), f"a focusable {node.getRoleName()} in the dialog has no name")

        def names(parent, role):
            return [c.name for c in (parent.getChildAtIndex(i) for i in range(parent.childCount))
                    if c is not None and c.getRole() == role]

        check(names(files, pyatspi.ROLE_LIST_ITEM) == ["f2.txt"], f"the file list shows {names(files, pyatspi.ROLE_LIST_ITEM)}")
        rows = names(folders, row_role)
        check(rows[-3:] == ["src", "other", "pick"], f"the folder list shows {rows}")
        pick = find(folders, row_role, "pick")
        # Qt's own rows answered this by selecting the root.
        action(pick, "Toggle")
        poll("the folder list to open pick", lambda: names(folders, row_role)[-2:] == ["pick", "deeper"],
             10, step=0.2)
        poll("the file list to show pick's file", lambda: names(files, pyatspi.ROLE_LIST_ITEM) == ["inside.txt"], 10,
             step=0.2)

        action(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK"), "Press")
        want = f"{src}/pick/*.*"

        def field_text():
            t = field.queryText()
            return t.getText(0, t.characterCount)

        poll(f"the field to read {want}", lambda: field_text() == want, 10, step=0.2)
        check(proc.poll() is None, "quarno ended after the browse")
    finally:
        stop(proc)
        log.seek(0)
        print(log.read())
    return 0


def arguments(p):
    p.add_argument("mode", choices=["run", "session", "inside"])
    p.add_argument("--program", type=Path, required=True)
    p.add_argument("--python", default=sys.executable)


def run_test(args, tmp):
    if args.mode == "inside":
        return test_browse(args, tmp)
    if args.mode == "session":
        cmd = ["dbus-run-session", "--", args.python, __file__, *again(args, "inside", tmp)]
        return subprocess.run(cmd, timeout=600).returncode
    python = with_pyatspi()
    if not python or not Path("/usr/libexec/at-spi-bus-launcher").exists():
        print("SKIPPED: no AT-SPI bus can be brought up here (pyatspi or at-spi-bus-launcher missing)")
        return SKIP
    args.python = python
    return run_again_under_xvfb(args, "session", tmp, ("xdotool", "dbus-run-session"), "the browse by AT-SPI", 600)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-browse-a11y-"))
