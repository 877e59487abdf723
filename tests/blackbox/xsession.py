"""What the tests on a real X server share: their failures, polling, and running a test's
inside part again under an X server of its own (Xvfb)."""
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77


class Failed(Exception):
    pass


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


def xvfb_started(tmp):
    """Called first inside: from then on a failure is the test's, not a missing X server."""
    (tmp / "xvfb-started").touch()


def run_under_xvfb(script, args, tmp, tools, what, timeout, screen=(1280, 1024)):
    """Runs the script with args under a fresh Xvfb; SKIP where no X server can start."""
    if not shutil.which("xvfb-run"):
        print("SKIPPED: xvfb-run is not installed, so no X server can be started")
        return SKIP
    for tool in tools:
        check(shutil.which(tool), f"{tool} is not installed (scripts/deps.sh installs it)")
    cmd = ["xvfb-run", "-a", "-s", f"-screen 0 {screen[0]}x{screen[1]}x24", sys.executable, script, *args]
    r = subprocess.run(cmd, timeout=timeout)
    if r.returncode != 0 and not (tmp / "xvfb-started").exists():
        print(f"SKIPPED: Xvfb could not start here, so {what} cannot run")
        return SKIP
    return r.returncode
