#!/usr/bin/env python3
"""A start without a login session (no XDG_RUNTIME_DIR and no locale, as from a root shell on a
console or in a container), seen from outside on Qt's offscreen platform.

Quarno says nothing about a runtime folder and keeps its socket in this user's private runtime
folder (/run/user/<uid> where that is private, else $TMPDIR/quarno-<uid>, made 0700); a runtime
folder the user set is the one it uses. Nor does it say anything about the missing locale (Qt
6.5 and later switch to UTF-8 with a notice). The zipper's window and the run without the window
stay as quiet.
"""
import argparse
import os
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

from xsession import Failed, check, dead_display, poll, stop


def private(folder):
    st = folder.lstat()
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and st.st_mode & 0o777 == 0o700


def base_env(tmp, name):
    config = tmp / name / "config"
    config.mkdir(parents=True)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), TMPDIR=str(tmp), QT_QPA_PLATFORM="offscreen")
    for var in ("XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE"):
        env.pop(var, None)
    return env


def quarno_runs_in(program, tmp, name, runtime):
    """Starts quarno, waits for its socket in runtime, ends it; gives what it printed."""
    env = base_env(tmp, name)
    if runtime != private_fallback(tmp):
        env["XDG_RUNTIME_DIR"] = str(runtime)
    log_path = tmp / f"{name}.log"
    with open(log_path, "w") as log:
        proc = subprocess.Popen([str(program)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
        try:
            def socket():
                check(proc.poll() is None, f"quarno ended with {proc.returncode}:\n{log_path.read_text()}")
                return runtime.is_dir() and [p for p in runtime.glob("quarno-*.socket") if p.is_socket()]

            poll(f"quarno's socket in {runtime}", socket, 120)
        finally:
            stop(proc)
    return log_path.read_text()


def private_fallback(tmp):
    run_user = Path(f"/run/user/{os.geteuid()}")
    if run_user.is_dir() and private(run_user):
        return run_user
    return tmp / f"quarno-{os.geteuid()}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", type=Path, required=True)
    args = ap.parse_args()
    bin_dir = args.build_dir.resolve() / "bin"
    with tempfile.TemporaryDirectory(prefix="quarno-nosession-") as t:
        tmp = Path(t)
        try:
            fallback = private_fallback(tmp)
            out = quarno_runs_in(bin_dir / "quarno", tmp, "unset", fallback)
            check("XDG_RUNTIME_DIR" not in out and "locale" not in out,
                  f"quarno without XDG_RUNTIME_DIR and a locale printed:\n{out}")
            check(private(fallback), f"{fallback} is not a private folder: {oct(fallback.lstat().st_mode)}")

            own = tmp / "own-runtime"
            own.mkdir(mode=0o700)
            out = quarno_runs_in(bin_dir / "quarno", tmp, "own", own)
            check("XDG_RUNTIME_DIR" not in out, f"quarno with its own XDG_RUNTIME_DIR printed:\n{out}")

            src = tmp / "src"
            src.mkdir()
            (src / "a.txt").write_text("some text\n")
            env = base_env(tmp, "zipper")
            env.update(QUARNO_SHOW_STATE="4", DISPLAY=dead_display(), PKZIP_TEST_CLOSE_WINDOW_MS="0")
            r = subprocess.run([str(bin_dir / "PKZIP.EXE"), "out.zip", "src/*.*"], env=env, cwd=tmp,
                               capture_output=True, text=True, timeout=300)
            check(r.returncode == 0, f"the zipper with its window ended with {r.returncode}:\n{r.stderr}")
            check(r.stderr == "", f"the zipper with its window printed:\n{r.stderr}")
            r = subprocess.run([str(bin_dir / "quarno"), "--list"], env=env, cwd=tmp,
                               capture_output=True, text=True, timeout=300)
            check("locale" not in r.stderr, f"quarno --list printed:\n{r.stderr}")
            return 0
        except Failed as e:
            print(f"FAILED: {e}", file=sys.stderr)
            return 1


if __name__ == "__main__":
    sys.exit(main())
