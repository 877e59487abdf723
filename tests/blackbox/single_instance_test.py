#!/usr/bin/env python3
"""One running Quarno per settings store, seen from outside on a real X server (Xvfb).

A second start on the same store, by its own path, a link or a bind mount, brings the running
window forward and exits 0; a start with its own XDG_CONFIG_HOME runs beside it; a socket left by
a killed run does not stop the next; a start that cannot reach the running one (another runtime
folder, someone else's folder in the temporary folder) says so and opens no window; nothing is
left in the runtime folder or beside the settings file when the runs have ended.
"""
import os
import pwd
import signal
import stat
import subprocess
import sys
from pathlib import Path

from xsession import Failed, check, main, poll, run_again_under_xvfb



def xdo(*a):
    r = subprocess.run(["xdotool", *map(str, a)], capture_output=True, text=True, timeout=60)
    return r.stdout.strip() if r.returncode == 0 else ""


def window_of(proc):
    """The visible main window of one process."""
    check(proc.poll() is None, f"quarno ended early with {proc.returncode}")
    for wid in xdo("search", "--onlyvisible", "--name", "^Quarno$").split():
        if xdo("getwindowpid", wid) == str(proc.pid):
            return wid
    return None


def above(upper, lower):
    """True when window upper is stacked over window lower (xwininfo lists top first)."""
    r = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=30)
    order = [int(line.split()[0], 16) for line in r.stdout.splitlines() if line.strip().startswith("0x")]
    return int(upper) in order and int(lower) in order and order.index(int(upper)) < order.index(int(lower))


def windows_of(proc):
    """Every visible window of one process, smallest first."""
    found = []
    for wid in xdo("search", "--onlyvisible", "--pid", proc.pid).split():
        size = xdo("getwindowgeometry", wid).split("Geometry:")[-1].strip()
        w, _, h = size.partition("x")
        if w.isdigit() and h.isdigit():
            found.append((int(w) * int(h), wid))
    return [wid for _, wid in sorted(found)]


def refused(proc, main_win):
    """A start that could not reach the running window: a message, no window of its own, exit 1."""
    box = poll("the message of a start that finds the settings held", lambda: windows_of(proc), 60)[0]
    check(len(windows_of(proc)) == 1, "a refused start opened more than its message")
    check(xdo("getwindowname", box) == "Quarno", f"the message's caption: {xdo('getwindowname', box)!r}")
    main_size = xdo("getwindowgeometry", main_win).split("Geometry:")[-1].strip()
    check(xdo("getwindowgeometry", box).split("Geometry:")[-1].strip() != main_size, "a refused start opened a window")
    xdo("key", "--window", box, "Return")
    rc = proc.wait(timeout=30)
    check(rc == 1, f"a refused start ended with {rc}")


def can_bind_mount():
    if os.geteuid() != 0:
        return False
    r = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True, timeout=30)
    return r.returncode == 0


class OtherUser:
    """A second local user, made for the test (as root) and removed after it."""

    def __init__(self):
        self.name = f"qrn{os.getpid()}"
        self.uid = None
        if os.geteuid() == 0:
            r = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", self.name],
                               capture_output=True, timeout=60)
            if r.returncode == 0:
                self.uid = pwd.getpwnam(self.name).pw_uid

    def remove(self):
        if self.uid is not None:
            subprocess.run(["userdel", self.name], capture_output=True, timeout=60)


def inside(args, tmp):
    exe = Path(args.build_dir).resolve() / "bin/quarno"
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    procs = []
    notes = []

    def start(config, runtime_dir=runtime, prefix=(), env_extra=None):
        config.mkdir(exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), QT_QPA_PLATFORM="xcb", **(env_extra or {}))
        if runtime_dir is None:
            env.pop("XDG_RUNTIME_DIR", None)
        else:
            env["XDG_RUNTIME_DIR"] = str(runtime_dir)
        env.pop("WAYLAND_DISPLAY", None)
        log_path = tmp / f"quarno-{len(procs)}.log"
        p = subprocess.Popen([*prefix, str(exe)], env=env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT,
                             cwd=tmp)
        p.log_path = log_path
        procs.append(p)
        return p

    def handed_over(p, how):
        try:
            rc = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed(f"a second start on the same settings ({how}) did not end")
        check(rc == 0, f"a second start on the same settings ({how}) ended with {rc}")

    def ours(folder):
        """What Quarno keeps in a runtime folder: others (D-Bus, say) may keep their own there too."""
        return [p for p in folder.iterdir() if p.name.startswith("quarno")]

    def sockets():
        return [p for p in ours(runtime) if stat.S_ISSOCK(p.lstat().st_mode)]

    a_config, b_config = tmp / "a", tmp / "b"
    (a_config / "Quarno").mkdir(parents=True)
    stored = b"[SPTH]\n1=C:\\Data\\Reports\\*.*\n"
    (a_config / "Quarno/Quarno.ini").write_bytes(stored)
    try:
        first = start(a_config)
        first_win = poll("the first window", lambda: window_of(first), 60)
        check(len(sockets()) == 1, f"sockets in the runtime folder: {sockets()}")
        check(ours(runtime) == sockets(), f"more than the socket in the runtime folder: {ours(runtime)}")
        mode = sockets()[0].lstat().st_mode
        check(mode & 0o077 == 0, f"the socket may be used by others: {oct(mode)}")

        # Its own settings: a second program of its own.
        other = start(b_config)
        other_win = poll("the window of a run with its own settings", lambda: window_of(other), 60)
        xdo("windowfocus", "--sync", other_win)

        handed_over(start(a_config), "the same path")
        # Raised over the other program's window. (The focus itself is the window manager's
        # to give: a bare X server refuses a focus request older than the last focus change.)
        poll("the first window to be raised over the other", lambda: above(first_win, other_win), 10)
        check(first.poll() is None and other.poll() is None, "a running program ended")

        (tmp / "link-to-a").symlink_to(a_config)
        handed_over(start(tmp / "link-to-a"), "a link to the settings folder")
        if can_bind_mount():
            bound = tmp / "bound"
            bound.mkdir()
            mount = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                     'mount --bind "$1" "$2" && exec "$3"', "sh", str(a_config), str(bound)]
            p = start(bound, prefix=mount)
            handed_over(p, "a bind mount of the settings folder")
            check(not any(bound.iterdir()), "the bind mount was seen outside its own namespace")
        else:
            notes.append("the bind mount was not tried: it needs root and a mount namespace of its own")

        # Where the running one cannot be asked, a start says so and opens no window.
        runtime2 = tmp / "runtime2"
        runtime2.mkdir(mode=0o700)
        refused(start(a_config, runtime_dir=runtime2), first_win)
        check(first.poll() is None, "the running program ended")

        # A run killed outright leaves its socket behind; the next start replaces it.
        first.kill()
        first.wait(timeout=30)
        check(sockets(), "the killed run's socket is gone already, nothing is tested")
        third = start(a_config)
        poll("a window after a killed run", lambda: window_of(third), 60)
        fourth = start(a_config)
        check(fourth.wait(timeout=30) == 0, "a start beside the replacing run did not end with 0")

        for p in (other, third):
            p.send_signal(signal.SIGTERM)
            check(p.wait(timeout=30) == 0, f"quarno ended with {p.returncode} on SIGTERM")
        text = (a_config / "Quarno/Quarno.ini").read_bytes()
        check(text.startswith(stored), f"the stored row changed: {text!r}")
        for folder in (runtime, runtime2):
            check(not ours(folder), f"left in {folder}: {ours(folder)}")
        for config in (a_config, b_config):
            left = [p.name for p in (config / "Quarno").iterdir() if p.name.endswith(".run.lock")]
            check(not left, f"left beside the settings: {left}")

        foreign_tmp_folder(tmp, start, notes)
        for n in notes:
            print(f"NOTE: {n}")
    except Failed as e:
        logs = "".join(f"--- {p.name}\n{p.read_text()}" for p in sorted(tmp.glob("quarno-*.log")))
        raise Failed(f"{e}\n{logs}") from None
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


def foreign_tmp_folder(tmp, start, notes):
    """No XDG_RUNTIME_DIR and another user owns $TMPDIR/quarno-<uid>: the folder is not used, the
    run says so, and the rule still holds: a second start is refused, not opened beside it."""
    uid = os.geteuid()
    run_user = Path(f"/run/user/{uid}")
    if run_user.is_dir() and run_user.stat().st_uid == uid and stat.S_IMODE(run_user.stat().st_mode) == 0o700:
        notes.append(f"another user's temporary folder was not tried: {run_user} is private and used first")
        return
    stranger = OtherUser()
    if stranger.uid is None:
        notes.append("another user's temporary folder was not tried: no second user could be made (root, useradd)")
        return
    try:
        tmpdir = tmp / "tmpdir"
        tmpdir.mkdir(mode=0o777)
        taken = tmpdir / f"quarno-{uid}"
        taken.mkdir(mode=0o700)
        os.chown(taken, stranger.uid, stranger.uid)
        config = tmp / "c"
        first = start(config, runtime_dir=None, env_extra={"TMPDIR": str(tmpdir)})
        first_win = poll("the window of a run without a private runtime folder", lambda: window_of(first), 60)
        log = first.log_path.read_text()
        check(f"{taken} is not a private folder" in log, f"the run did not say why it has no socket: {log!r}")
        refused(start(config, runtime_dir=None, env_extra={"TMPDIR": str(tmpdir)}), first_win)
        check(not any(taken.iterdir()), f"the other user's folder was used: {list(taken.iterdir())}")
        first.send_signal(signal.SIGTERM)
        check(first.wait(timeout=30) == 0, f"quarno ended with {first.returncode} on SIGTERM")
    finally:
        stranger.remove()


def arguments(p):
    p.add_argument("mode", choices=["run", "inside"])
    p.add_argument("--build-dir", type=Path, required=True)


def run_test(args, tmp):
    if args.mode == "inside":
        return inside(args, tmp)
    return run_again_under_xvfb(args, "inside", tmp, ("xdotool", "xwininfo"), "the test", 600)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-single-"))
