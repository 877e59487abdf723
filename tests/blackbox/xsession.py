"""What the tests on a real X server share: their failures, polling, their command line, and
running a test's inside part again under an X server of its own (Xvfb)."""
import argparse
import contextlib
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77


class Failed(Exception):
    pass


def capture(cmd, timeout, **kw):
    """Runs `cmd` with its output kept as text, ended after `timeout` seconds."""
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    return subprocess.run(cmd, timeout=timeout, **kw)


def check(cond, message):
    if not cond:
        raise Failed(message)


def poll(what, fn, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise Failed(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


def stop(proc):
    """Ends a program the test left running: politely first, then for good."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


def display_answers(n):
    """Whether an X server listens on display n, by its socket in the file system or by the
    abstract one, which a server in another container on this machine may hold."""
    for address in (f"/tmp/.X11-unix/X{n}", f"\0/tmp/.X11-unix/X{n}"):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(address)
                return True
            except OSError:
                pass
    return False


def dead_display():
    """A display number no X server listens on."""
    for n in range(2900, 3000):
        if not display_answers(n) and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise Failed("no free display number between :2900 and :2999")


def start_xvfb(log, screen=(1280, 1024)):
    """Starts an X server of its own (Xvfb) writing to the open file log; gives the process and
    its display number, or the process and None where it could not start.

    Xvfb picks its display itself (-displayfd): xvfb-run -a guesses a free number from the lock
    files, and tests started together could take the same one and reach the other's server."""
    ready, tell = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(tell), "-noreset", "-nolisten", "tcp",
         "-screen", "0", f"{screen[0]}x{screen[1]}x24"],
        pass_fds=(tell,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(tell)
    with os.fdopen(ready) as r:
        display = r.readline().strip() if select.select([r], [], [], 30)[0] else ""
    if not display:
        return server, None
    env = dict(os.environ, DISPLAY=f":{display}")
    env.pop("XAUTHORITY", None)

    def answers():
        check(server.poll() is None, f"the X server on :{display} ended")
        probe = ["xdotool", "getdisplaygeometry"]
        return subprocess.run(probe, env=env, capture_output=True, timeout=30).returncode == 0

    # The test's own programs are then never the first to reach a server just started.
    poll(f"the X server on :{display} to take a client", answers, 30, step=0.2)
    return server, display


@contextlib.contextmanager
def own_x_server(tmp):
    """An X server of the test's own for the with block: its process and display number, the
    number None where Xvfb is missing or could not start (said why, for a skip). The server ends
    with the block, unless the test has ended it."""
    if not shutil.which("Xvfb"):
        print("SKIPPED: Xvfb is not installed, so no X server can be started")
        yield None, None
        return
    with open(tmp / "xvfb.log", "w+") as log:
        server = None
        try:
            server, display = start_xvfb(log)
            if not display:
                log.seek(0)
                print(f"SKIPPED: Xvfb could not start here\n{log.read()}")
            yield server, display
        finally:
            if server:
                stop(server)


def run_under_xvfb(script, args, tmp, tools, what, timeout, screen=(1280, 1024)):
    """Runs the script with args under an X server of its own; SKIP where none can start."""
    if not shutil.which("Xvfb"):
        print("SKIPPED: Xvfb is not installed, so no X server can be started")
        return SKIP
    for tool in ("xdotool", *tools):
        check(shutil.which(tool), f"{tool} is not installed (scripts/deps.sh installs it)")
    with open(tmp / "xvfb.log", "w+") as log:
        server = None

        def printed():
            log.seek(0)
            state = "running" if server.poll() is None else f"ended with {server.returncode}"
            return f"The X server ({state}) printed:\n{log.read()}"

        try:
            server, display = start_xvfb(log, screen)
            if not display:
                print(f"SKIPPED: Xvfb could not start here, so {what} cannot run\n{printed()}")
                return SKIP
            env = dict(os.environ, DISPLAY=f":{display}")
            env.pop("XAUTHORITY", None)
            rc = subprocess.run([sys.executable, script, *args], env=env, timeout=timeout).returncode
            if rc != 0:
                print(printed())
            return rc
        except Failed as e:
            print(f"FAILED: {e}\n{printed() if server else ''}", file=sys.stderr)
            return 1
        finally:
            if server:
                stop(server)


def main(add_arguments, run, prefix):
    """A test script's main: add_arguments adds the script's own to the parser, then run(args, tmp)
    runs in the folder --tmp names (a run again inside an X server gets its caller's) or a fresh
    temporary one. Gives the exit code: run's, 0 for none, 1 when a check failed."""
    parser = argparse.ArgumentParser()
    add_arguments(parser)
    parser.add_argument("--tmp", type=Path)
    args = parser.parse_args()
    try:
        if args.tmp:
            return run(args, args.tmp) or 0
        with tempfile.TemporaryDirectory(prefix=prefix) as t:
            return run(args, Path(t)) or 0
    except Failed as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1


def again(args, mode, tmp):
    """The arguments that run this script once more in `mode` with the same options, in tmp."""
    out = [mode, "--tmp", str(tmp)]
    for name, value in vars(args).items():
        if name in ("mode", "tmp") or value is None:
            continue
        # The run again may start its programs in another folder.
        out += ["--" + name.replace("_", "-"), str(value.resolve() if isinstance(value, Path) else value)]
    return out


def run_again_under_xvfb(args, mode, tmp, tools, what, timeout, screen=(1280, 1024)):
    """Runs this script once more in `mode` under an X server of its own; SKIP where none can start."""
    return run_under_xvfb(os.path.abspath(sys.argv[0]), again(args, mode, tmp), tmp, tools, what, timeout, screen)
