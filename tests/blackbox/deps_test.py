#!/usr/bin/env python3
"""The package script run by a user who is not root and has no sudo (nobody, when the test runs as
root): with every package there it succeeds and says nothing; with some missing it prints the one
command to run as root and fails, without trying to install anything.

Which packages are installed is a stand-in dpkg-query's answer, and PATH holds only the tools the
script needs: nothing on this machine is installed or removed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

FAKE_DPKG_QUERY = """#!/bin/bash
# Every package is installed but those named in HIDDEN.
for a; do
  for h in $HIDDEN; do [ "$a" = "$h" ] && { printf 'deinstall ok config-files'; exit 0; }; done
done
printf 'install ok installed'
"""


def run(script, tools, hidden, *args):
    env = ["/usr/bin/env", "-i", f"PATH={tools}", f"HIDDEN={' '.join(hidden)}", "/bin/bash", str(script), *args]
    if os.geteuid() == 0:
        env = ["runuser", "-u", "nobody", "--", *env]
    return subprocess.run(env, capture_output=True, text=True, timeout=120, cwd="/")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", type=Path, required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="quarno-deps-") as t:
        tmp = Path(t)
        os.chmod(tmp, 0o755)
        # A copy nobody may read, in a tree nobody may not write: a log would have nowhere to go.
        (tmp / "scripts").mkdir()
        script = tmp / "scripts/deps.sh"
        shutil.copy(args.script, script)
        tools = tmp / "bin"
        tools.mkdir()
        (tools / "dpkg-query").write_text(FAKE_DPKG_QUERY)
        os.chmod(tools / "dpkg-query", 0o755)
        for tool in ("grep", "id", "cat", "dirname", "tail", "mkdir"):
            (tools / tool).symlink_to(shutil.which(tool))

        failures = []
        r = run(script, tools, [])
        if r.returncode != 0 or r.stdout or r.stderr:
            failures.append(f"with every package installed: exit {r.returncode}\n{r.stdout}{r.stderr}")

        r = run(script, tools, ["zip", "xdotool"])
        wanted = "  apt-get update && apt-get install -y --no-install-recommends xdotool zip\n"
        if r.returncode == 0:
            failures.append(f"with packages missing it exited 0:\n{r.stdout}{r.stderr}")
        if wanted not in r.stderr:
            failures.append(f"with packages missing it did not print\n{wanted}but:\n{r.stdout}{r.stderr}")
        if (tmp / "build").exists():
            failures.append("with packages missing and no way to install them it still started to")

        # quarno.sh asks only for what building and starting Quarno needs: a test tool is not missed.
        r = run(script, tools, ["zip", "xdotool"], "run")
        wanted = "  apt-get update && apt-get install -y --no-install-recommends xdotool\n"
        if r.returncode == 0 or wanted not in r.stderr:
            failures.append(f"for running only, it did not ask for just xdotool:\n{r.stdout}{r.stderr}")
        r = run(script, tools, ["zip", "clang"], "run")
        if r.returncode != 0 or r.stdout or r.stderr:
            failures.append(f"for running only, missing test tools stopped it: exit {r.returncode}\n{r.stderr}")

        for f in failures:
            print(f"FAILED: {f}", file=sys.stderr)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
