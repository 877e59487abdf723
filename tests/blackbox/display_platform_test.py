#!/usr/bin/env python3
"""Which display the built program opens its window on, seen from outside.

With an X display set and QT_QPA_PLATFORM not, it runs on X (its window is an X window that
xdotool finds), even in a session that also names a Wayland display. With an X display that
refuses connections it says which display it could not use and exits 1: no abort, no hang,
whether or not a Wayland display is named too.
"""
import os
import subprocess
import sys
from pathlib import Path

from xsession import SKIP, Failed, check, dead_display, main, own_x_server, poll, stop


def fresh_env(tmp, name):
    config = tmp / name / "config"
    config.mkdir(parents=True)
    runtime = tmp / name / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime))
    for var in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(var, None)
    return env


def runs_on_x(program, tmp, display):
    env = fresh_env(tmp, "x")
    # A Wayland session's variables, with XWayland's display beside them.
    env.update(DISPLAY=f":{display}", WAYLAND_DISPLAY="quarno-test-no-compositor", XDG_SESSION_TYPE="wayland")
    with open(tmp / "x.log", "w+") as log:
        proc = subprocess.Popen([str(program)], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=tmp)
        try:
            def main_window():
                log.seek(0)
                check(proc.poll() is None, f"quarno ended with {proc.returncode}:\n{log.read()}")
                r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                                   env=env, capture_output=True, text=True, timeout=60)
                return r.stdout.split()

            poll("quarno's window on the X display", main_window, 120)
        finally:
            stop(proc)


def refuses_cleanly(program, tmp, wayland):
    env = fresh_env(tmp, f"dead-{bool(wayland)}")
    env["DISPLAY"] = dead_display()
    if wayland:
        env["WAYLAND_DISPLAY"] = wayland
    try:
        r = subprocess.run([str(program)], env=env, capture_output=True, text=True, timeout=120, cwd=tmp)
    except subprocess.TimeoutExpired:
        raise Failed(f"quarno on the dead display {env['DISPLAY']} did not end within 120 s")
    check(r.returncode == 1, f"exit {r.returncode} on a dead display (wayland {wayland!r}):\n{r.stderr}")
    check(f"no display could be used (DISPLAY {env['DISPLAY']}," in r.stderr,
          f"the message does not name the display:\n{r.stderr}")


def arguments(p):
    p.add_argument("--program", type=Path, required=True)


def run_test(args, tmp):
    program = args.program.resolve()
    refuses_cleanly(program, tmp, None)
    refuses_cleanly(program, tmp, "quarno-test-no-compositor")
    with own_x_server(tmp) as (_, display):
        if not display:
            return SKIP
        return runs_on_x(program, tmp, display)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-platform-"))
