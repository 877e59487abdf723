#!/usr/bin/env python3
"""A run lock that another user's run left in this user's settings folder (root's window on the
user's settings, killed with -9), seen from outside on Qt's offscreen platform, run as root with
the program dropped to user 65534.

A lock file no one holds is stale: the start removes it and runs. A lock file a live program of
the other user holds still refuses the start, says whose it is, and is left as it is.
"""
import argparse
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from xsession import Failed, check, poll, stop

NOBODY = 65534


def holder(lock):
    """A live program of the lock file's owner holding the run byte, as a running window does."""
    fd = os.open(lock, os.O_RDWR)
    # struct flock: type, whence, start, len, pid
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))
    return fd


def start(program, home, log_path):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "XDG_CONFIG_HOME": str(home / "config"), "XDG_RUNTIME_DIR": str(home / "runtime"),
           "TMPDIR": str(home), "QT_QPA_PLATFORM": "offscreen"}
    log = open(log_path, "w")
    os.chown(log_path, NOBODY, NOBODY)
    return subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", str(program)],
                            env=env, stdout=log, stderr=subprocess.STDOUT, cwd=home)


def sockets(home):
    return [p for p in (home / "runtime").glob("quarno-*.socket") if p.is_socket()]


def run_case(program, tmp, name, owner, mode, held):
    home = tmp / name
    folder = home / "config" / "Quarno"
    folder.mkdir(parents=True)
    (home / "runtime").mkdir(mode=0o700)
    stored = b"[SPTH]\n1=/data/*.*\n"
    (folder / "Quarno.ini").write_bytes(stored)
    for p in (home, home / "config", folder, home / "runtime", folder / "Quarno.ini"):
        os.chown(p, NOBODY, NOBODY)
    home.chmod(0o700)
    lock = folder / "Quarno.ini.run.lock"
    lock.write_bytes(b"")
    os.chown(lock, owner, owner)
    lock.chmod(mode)
    before = lock.stat()
    held_fd = holder(lock) if held else None
    log_path = tmp / f"{name}.log"
    proc = start(program, home, log_path)
    try:
        if not held:
            def running():
                check(proc.poll() is None, f"quarno ended with {proc.returncode}:\n{log_path.read_text()}")
                return sockets(home)

            poll("the window's socket after a stale lock", running, 120)
            mine = lock.stat().st_uid
            check(mine == NOBODY, f"the stale lock was not replaced by the user's own: uid {mine}")
            # The socket comes before the window's own SIGTERM handling: give it a moment.
            time.sleep(2)
            check(proc.poll() is None, f"quarno ended with {proc.returncode}:\n{log_path.read_text()}")
            proc.terminate()
            rc = proc.wait(timeout=30)
            check(rc == 0, f"quarno ended with {rc} on SIGTERM:\n{log_path.read_text()}")
            check(not lock.exists(), "the run left its lock file behind")
        else:
            said = f"The lock file {lock} is held by a program of user "
            poll("the refusal of a start on a held lock", lambda: said in log_path.read_text(), 120)
            check(not sockets(home), "a start on a lock held by a live program opened its window")
            now = lock.stat()
            check((now.st_ino, now.st_uid) == (before.st_ino, owner), "the held lock file was replaced")
        text = (folder / "Quarno.ini").read_bytes()
        check(text.startswith(stored), f"the stored row changed: {text!r}")
    finally:
        stop(proc)
        if held_fd is not None:
            os.close(held_fd)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", type=Path, required=True)
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("SKIPPED: another user's lock file and a run as user 65534 need root")
        return 77
    if not shutil.which("setpriv"):
        print("SKIPPED: setpriv (util-linux) is missing, so no run as another user can be started")
        return 77
    program = args.build_dir.resolve() / "bin/quarno"
    probe = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "test", "-x",
                            str(program)], timeout=60)
    if probe.returncode != 0:
        print(f"SKIPPED: user {NOBODY} may not run {program} (a folder on its way is closed to others)")
        return 77
    with tempfile.TemporaryDirectory(prefix="quarno-stale-lock-") as t:
        tmp = Path(t)
        tmp.chmod(0o755)
        try:
            # (case, owner of the lock file, its mode, held by a live program of the owner)
            for case in (("root-stale", 0, 0o600, False), ("other-stale-readable", 4321, 0o644, False),
                         ("root-held", 0, 0o600, True), ("other-held-readable", 4321, 0o644, True)):
                try:
                    run_case(program, tmp, *case)
                except Failed as e:
                    raise Failed(f"{case[0]}: {e}") from None
            return 0
        except Failed as e:
            print(f"FAILED: {e}", file=sys.stderr)
            return 1


if __name__ == "__main__":
    sys.exit(main())
