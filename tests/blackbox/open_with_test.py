#!/usr/bin/env python3
"""Folders opened with Quarno from a file manager, seen from outside on a real X server (Xvfb).

The desktop entry is valid and offers Quarno for folders; its Exec line, run as a file manager runs
it, fills the first rows and keeps them at once; a second start with more folders (relative to its
own folder) hands them to the running window, which fills the next rows and names in one message
what is not a folder or file; the second start ends 0 and opens no window.
"""
import os
import shlex
import subprocess
import sys
from pathlib import Path

from xsession import Failed, check, main, poll, run_again_under_xvfb, stop


def xdo(*a):
    r = subprocess.run(["xdotool", *map(str, a)], capture_output=True, text=True, timeout=60)
    return r.stdout.strip() if r.returncode == 0 else ""


def windows_of(proc):
    check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
    return xdo("search", "--onlyvisible", "--pid", proc.pid, "--name", "^Quarno$").split()


def settings(config):
    """The settings file as sections of raw values, or {} while there is none."""
    path = config / "Quarno" / "Quarno.ini"
    out, section = {}, None
    if not path.exists():
        return out
    for line in path.read_bytes().decode().splitlines():
        if line.startswith("["):
            section = out.setdefault(line.strip("[]"), {})
        elif "=" in line and section is not None:
            key, _, value = line.partition("=")
            section[key] = value
    return out


def inside(args, tmp):
    desktop = Path(args.source_dir) / "packaging" / f"{args.app_id}.desktop"
    r = subprocess.run(["desktop-file-validate", str(desktop)], capture_output=True, text=True, timeout=60)
    check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate:\n{r.stdout}{r.stderr}")
    entry = dict(l.split("=", 1) for l in desktop.read_text().splitlines() if "=" in l)
    check("inode/directory" in entry.get("MimeType", "").split(";"), f"MimeType={entry.get('MimeType')}")
    exec_line = shlex.split(entry["Exec"])
    check(exec_line == ["quarno", "%F"], f"Exec={entry['Exec']}")

    bin_dir = tmp / "bin"
    bin_dir.mkdir()
    (bin_dir / "quarno").symlink_to(Path(args.build_dir).resolve() / "bin/quarno")
    data = tmp / "data"
    folders = [data / "with blank", data / "ünïcödé", data / "per%20cent", data / "later"]
    for f in folders:
        f.mkdir(parents=True)
    config = tmp / "config"
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb",
               PATH=f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}")
    env.pop("WAYLAND_DISPLAY", None)

    def launch(argv, cwd, name):
        return subprocess.Popen(argv, env=env, cwd=cwd, stdout=open(tmp / f"{name}.log", "w"),
                                stderr=subprocess.STDOUT)

    # %F: the selected folders, each one argument, as a file manager expands it.
    expanded = [a for part in exec_line for a in ([str(f) for f in folders[:3]] if part == "%F" else [part])]
    first = launch(expanded, tmp, "first")
    try:
        poll("the window", lambda: windows_of(first), 60)
        expect = {str(i + 1): (f"{f}/*.*", f"{f}.zip") for i, f in enumerate(folders[:3])}

        def rows_kept(rows):
            s = settings(config)
            return all(s.get("SPTH", {}).get(k) == v[0] and s.get("DPTH", {}).get(k) == v[1]
                       and s.get("ZP", {}).get(k) == "1" for k, v in rows.items())
        poll(f"rows 1 to 3 kept in the settings file: {settings(config)}", lambda: rows_kept(expect), 30)

        # From another folder, by a relative name, with one argument that names nothing.
        second = launch(["quarno", "later", "nothing here"], data, "second")
        try:
            rc = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed("the start that hands folders over did not end")
        check(rc == 0, f"the start that hands folders over ended with {rc}: {(tmp / 'second.log').read_text()}")
        expect["4"] = (f"{folders[3]}/*.*", f"{folders[3]}.zip")
        poll(f"row 4 filled by the running window: {settings(config)}", lambda: rows_kept(expect), 30)
        box = poll("the running window's message about what it did not add",
                   lambda: len(windows_of(first)) > 1 and windows_of(first), 30)
        sizes = {w: xdo("getwindowgeometry", w).split("Geometry:")[-1].strip() for w in box}
        check(len(set(sizes.values())) == 2, f"one main window and one message: {sizes}")
        smallest = min(box, key=lambda w: int(sizes[w].split("x")[0]) * int(sizes[w].split("x")[1]))
        subprocess.run(["import", "-window", smallest, str(args.shots / "open-with-message.png")],
                       capture_output=True, timeout=60)
        xdo("key", "--window", smallest, "Return")
        poll("the message closed", lambda: len(windows_of(first)) == 1, 30)
    finally:
        stop(first)
    log = (tmp / "first.log").read_text()
    check("nothing here" not in log, f"the running window wrote about the arguments:\n{log}")


def arguments(p):
    p.add_argument("mode", choices=["run", "inside"])
    p.add_argument("--build-dir", type=Path, required=True)
    p.add_argument("--source-dir", type=Path, required=True)
    p.add_argument("--app-id", required=True)
    p.add_argument("--shots", type=Path, required=True)


def run_test(args, tmp):
    if args.mode == "inside":
        return inside(args, tmp)
    return run_again_under_xvfb(args, "inside", tmp, ("xdotool", "desktop-file-validate", "import"), "the test", 600)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-open-with-"))
