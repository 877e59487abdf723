#!/usr/bin/env python3
"""The Debian package as cpack makes it from this build.

lintian  lintian --pedantic finds no error and no warning; the changelog's latest entry is this
         version's
install  dpkg installs it into a scratch root of its own; quarno and the zipper run from the
         installed paths (the window's default zipper found beside the program, the zipper on the
         PATH by its own name), and removing the package leaves no file behind
"""
import gzip
import os
import re
import shutil
import sys
from pathlib import Path

from xsession import capture, check, main

ROWS = 20


def run(cmd, timeout=300, **kw):
    return capture(cmd, timeout, **kw)


def make_package(args, tmp):
    out = tmp / "cpack"
    r = run([args.cpack, "-G", "DEB", "--config", str(args.build_dir / "CPackConfig.cmake"), "-B", str(out)])
    check(r.returncode == 0, f"cpack failed:\n{r.stdout}{r.stderr}")
    debs = list(out.glob("*.deb"))
    check(len(debs) == 1, f"cpack made {[d.name for d in debs]}, not one package")
    return debs[0]


def field(deb, name):
    r = run(["dpkg-deb", "--field", str(deb), name])
    check(r.returncode == 0, f"dpkg-deb --field {name}: {r.stderr}")
    return r.stdout.strip()


def test_lintian(args, tmp):
    deb = make_package(args, tmp)
    r = run(["lintian", "--pedantic", "--display-info", "--display-experimental", "--fail-on", "error,warning",
             "--color", "never", "--", str(deb)], timeout=600)
    tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    bad = [line for line in tags if line[0] in "EW"]
    check(r.returncode == 0 and not bad,
          f"lintian (exit {r.returncode}) on {deb.name}:\n" + "\n".join(bad or tags) + f"\n{r.stderr}")
    # The rest is shown with the test's output, so what a newer lintian notes is seen.
    for line in tags:
        print(line)

    version = field(deb, "Version")
    check(version == args.version, f"the package's version is {version}, the build's {args.version}")
    staged = tmp / "staged"
    check(run(["dpkg-deb", "-x", str(deb), str(staged)]).returncode == 0, "dpkg-deb -x failed")
    latest = gzip.decompress((staged / "usr/share/doc/quarno/changelog.gz").read_bytes()).decode().splitlines()[0]
    check(latest.startswith(f"quarno ({version}) "),
          f"the changelog's latest entry is {latest!r}: packaging/changelog needs an entry for {version}")


def dpkg(root, *a):
    cmd = ["dpkg", f"--root={root}", "--log=/dev/null", *a]
    if os.geteuid() != 0:
        cmd = ["fakeroot", *cmd]
    return run(cmd)


def paths_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


def test_install(args, tmp):
    deb = make_package(args, tmp)
    root = tmp / "root"
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        (root / d).mkdir(parents=True)
    (root / "var/lib/dpkg/status").touch()
    before = paths_under(root)
    # The scratch root knows none of the libraries the package needs: they are this machine's.
    r = dpkg(root, "--force-depends", "--install", str(deb))
    check(r.returncode == 0, f"dpkg --install:\n{r.stdout}{r.stderr}")

    usr = root / "usr"
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    config = tmp / "config"
    env["XDG_CONFIG_HOME"] = str(config)
    r = run([str(usr / "bin/quarno"), "--version"], env=env)
    check(r.returncode == 0 and r.stdout == f"Quarno {args.version}\n",
          f"installed quarno --version: {r.returncode} {r.stdout!r} {r.stderr!r}")
    for zipper in (usr / "lib/quarno/PKZIP.EXE", usr / "bin/quarno-pkzip"):
        r = run([str(zipper), "--version"], env=env)
        check(r.returncode == 0 and r.stdout == f"PKZIP.EXE {args.version}\n",
              f"{zipper.relative_to(root)} --version: {r.returncode} {r.stdout!r} {r.stderr!r}")

    src = tmp / "src"
    src.mkdir()
    files = {"a.txt": b"alpha\n" * 300, "b.bin": bytes(range(256)) * 8}
    for name, data in files.items():
        (src / name).write_bytes(data)
    by_path = tmp / "by-path.zip"
    r = run(["quarno-pkzip", "-q", str(by_path), f"{src}/*.*"], env=dict(env, PATH=f"{usr / 'bin'}:{env['PATH']}"))
    check(r.returncode == 0, f"quarno-pkzip from the PATH: {r.returncode} {r.stderr!r}")

    # A row zipped with an empty zipper field: the installed program finds the zipper beside it.
    by_row = tmp / "by-row.zip"
    (config / "Quarno").mkdir(parents=True)
    lines = ["[ZP]"] + [f"{i}=0" for i in range(1, ROWS + 1)]
    lines += ["[SPTH]", f"1={src}/*.*"] + [f"{i}=" for i in range(2, ROWS + 1)]
    lines += ["[DPTH]", f"1={by_row}"] + [f"{i}=" for i in range(2, ROWS + 1)]
    lines += ["[PKPATH]", "1="]
    (config / "Quarno/Quarno.ini").write_text("\n".join(lines) + "\n")
    r = run([str(usr / "bin/quarno"), "--list"], env=env)
    installed_zipper = str((usr / "lib/quarno/PKZIP.EXE").resolve())
    check(r.returncode == 0 and installed_zipper in r.stdout,
          f"quarno --list does not name the installed zipper {installed_zipper}:\n{r.stdout}{r.stderr}")
    r = run([str(usr / "bin/quarno"), "--zip-rows", "1"], env=env)
    check(r.returncode == 0, f"quarno --zip-rows 1: {r.returncode}\n{r.stdout}{r.stderr}")

    for archive in (by_path, by_row):
        check(run(["unzip", "-tqq", str(archive)]).returncode == 0, f"{archive.name} is not a valid archive")
        entries = sorted(run(["unzip", "-Z1", str(archive)]).stdout.splitlines())
        check(entries == sorted(files), f"{archive.name} holds {entries}, expected {sorted(files)}")

    r = dpkg(root, "--purge", "quarno")
    check(r.returncode == 0, f"dpkg --purge:\n{r.stdout}{r.stderr}")
    left = [f for f in paths_under(root) if f not in before and not f.startswith("var/lib/dpkg/")]
    check(not left, f"removing the package left {left}")


def arguments(p):
    p.add_argument("mode", choices=["lintian", "install"])
    p.add_argument("--build-dir", type=Path, required=True)
    p.add_argument("--cpack", default=shutil.which("cpack") or "cpack")
    p.add_argument("--version", required=True)


def run_test(args, tmp):
    if args.mode == "lintian":
        return test_lintian(args, tmp)
    return test_install(args, tmp)


if __name__ == "__main__":
    sys.exit(main(arguments, run_test, "quarno-package-"))
