#!/usr/bin/env python3
"""One running Quarno per settings store, seen from outside on a real X server (Xvfb).

A second start on the same store brings the running window forward and exits 0; a start with
its own XDG_CONFIG_HOME runs beside it; a socket left by a killed run does not stop the next.
"""
import argparse
import os
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

from xsession import Failed, check, poll, run_under_xvfb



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


def inside(args, tmp):
    exe = Path(args.build_dir).resolve() / "bin/quarno"
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    procs = []

    def start(config):
        config.mkdir(exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        log = open(tmp / f"quarno-{len(procs)}.log", "w")
        p = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
        procs.append(p)
        return p

    def sockets():
        return [p for p in runtime.iterdir() if stat.S_ISSOCK(p.lstat().st_mode)]

    a_config, b_config = tmp / "a", tmp / "b"
    (a_config / "Quarno").mkdir(parents=True)
    stored = b"[SPTH]\n1=C:\\Data\\Reports\\*.*\n"
    (a_config / "Quarno/Quarno.ini").write_bytes(stored)
    try:
        first = start(a_config)
        first_win = poll("the first window", lambda: window_of(first), 60)
        check(len(sockets()) == 1, f"sockets in the runtime folder: {sockets()}")
        mode = sockets()[0].lstat().st_mode
        check(mode & 0o077 == 0, f"the socket may be used by others: {oct(mode)}")

        # Its own settings: a second program of its own.
        other = start(b_config)
        other_win = poll("the window of a run with its own settings", lambda: window_of(other), 60)
        xdo("windowfocus", "--sync", other_win)

        again = start(a_config)
        try:
            rc = again.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed("a second start on the same settings did not end")
        check(rc == 0, f"a second start on the same settings ended with {rc}")
        # Raised over the other program's window. (The focus itself is the window manager's
        # to give: a bare X server refuses a focus request older than the last focus change.)
        poll("the first window to be raised over the other", lambda: above(first_win, other_win), 10)
        check(first.poll() is None and other.poll() is None, "a running program ended")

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
    except Failed as e:
        logs = "".join(f"--- {p.name}\n{p.read_text()}" for p in sorted(tmp.glob("quarno-*.log")))
        raise Failed(f"{e}\n{logs}") from None
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["run", "inside"])
    ap.add_argument("--build-dir", type=Path, required=True)
    ap.add_argument("--tmp", type=Path)
    args = ap.parse_args()
    try:
        if args.mode == "inside":
            inside(args, args.tmp)
            return 0
        with tempfile.TemporaryDirectory(prefix="quarno-single-") as t:
            tmp = Path(t)
            inside_args = ["inside", "--build-dir", str(args.build_dir), "--tmp", str(tmp)]
            return run_under_xvfb(__file__, inside_args, tmp, ("xdotool", "xwininfo"), "the test", 600)
    except Failed as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
