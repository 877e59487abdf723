#!/usr/bin/env python3
"""The nightly run at scale: PKZIP.EXE against Info-ZIP zip on trees of 10^4, 10^5 and 10^6
small text files (200 to 4,000 bytes, slices of this machine's headers and sources, 1,000
files a folder), and optionally on a few multi-GB files.

For each tree, in rounds that take every tool in turn (so a machine that slows down for a
while slows both alike):
  create   `PKZIP.EXE -r` against `zip -r`, into a new archive;
  update   one file changed (new bytes, same size, new time), then `PKZIP.EXE -r` against
           `zip -r -u` on the archives of the create step.
Printed for each: min / median / max of the rounds, the ratio of the medians, the cost per
file in microseconds, peak memory per entry (maximum resident size over the entry count;
the fixed part of the process is in it, so small trees read high), and for the create the
efficiency against the compression limit of the same bytes (bench_deflate_limit, as in
bench.py). Last, how each cost grows from the smallest tree to the largest: the cost per
file at the largest over that at the smallest, 1.00 being linear growth.

Usage: scale.py [--pkzip PATH] [--limit PATH] [--work DIR] [--sizes 10000,100000,1000000]
                [--runs 3] [--large GB]
The trees are built once under --work (2.1 GB and a million inodes for 10^6) and reused.
Not part of the test run; run it on a quiet machine.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402  (the shared timing, warming and limit helpers)

PER_FOLDER = 1000
TEXT_ROOTS = ['/usr/include', '/usr/lib/python3', '/usr/share/perl', '/usr/share/perl5',
              '/usr/share/cmake-3.25', '/usr/share/cmake-3.31', '/usr/lib/x86_64-linux-gnu/cmake']


def text_pool(limit=96 << 20):
    """Up to `limit` bytes of the machine's own text files, in one buffer."""
    ext = lambda p: os.path.splitext(p)[1].lower()
    files, _ = bench.take(bench.walk(TEXT_ROOTS, lambda p, s: ext(p) in bench.TEXT_EXT and s > 0), limit)
    parts = []
    for p in files:
        try:
            with open(p, 'rb') as fh:
                parts.append(fh.read())
        except OSError:
            pass
    pool = b''.join(parts)
    if len(pool) < 1 << 20:
        sys.exit('too little text on this machine to build the trees from')
    return pool


def build_tree(dest, count, pool):
    """`count` files of 200-4,000 bytes in folders of 1,000; the same bytes for the same count."""
    stamp = os.path.join(os.path.dirname(dest), os.path.basename(dest) + '.done')
    if os.path.exists(stamp):
        return
    rng = random.Random(count)
    for i in range(count):
        folder = os.path.join(dest, f'd{i // PER_FOLDER:04d}')
        if i % PER_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(200, 4000)
        at = rng.randrange(0, len(pool) - size)
        with open(os.path.join(folder, f'f{i:07d}.txt'), 'wb') as fh:
            fh.write(pool[at:at + size])
    open(stamp, 'w').close()


def build_large(dest, gigabytes, pool):
    """A few multi-GB files: text, and text with a random quarter (what a log or a dump holds)."""
    stamp = dest + '.done'
    if os.path.exists(stamp):
        return
    os.makedirs(dest, exist_ok=True)
    rng = random.Random(7)
    for n, noisy in (('text.log', False), ('mixed.dump', True)):
        with open(os.path.join(dest, n), 'wb') as fh:
            left = int(gigabytes * (1 << 30)) // 2
            while left > 0:
                at = rng.randrange(0, len(pool) - (4 << 20))
                block = pool[at:at + (4 << 20)]
                if noisy:
                    block = block[:3 << 20] + os.urandom(1 << 20)
                fh.write(block[:left])
                left -= len(block)
    open(stamp, 'w').close()


def change_one(tree, count, round_no):
    """New bytes in one file, same size, a new time: what a nightly run finds."""
    i = (round_no * 7919) % count
    path = os.path.join(tree, f'd{i // PER_FOLDER:04d}', f'f{i:07d}.txt')
    with open(path, 'r+b') as fh:
        data = bytearray(fh.read())
        data[0] = (data[0] + 1) % 256
        fh.seek(0)
        fh.write(data)
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 2_000_000_000))


def timed(cmd, cwd, ok_codes, corpus):
    """Wall time and peak resident size (MB) of one run. The size comes from GNU time: a child
    of this Python process starts from its page tables (fork, or vfork and exec), and the kernel
    counts those in the child's peak, so the usage wait4 reports here would hold this process's
    own size as well."""
    bench.warm(corpus)
    os.sync()
    with tempfile.NamedTemporaryFile('r') as peak:
        t = time.perf_counter()
        p = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', peak.name] + cmd, cwd=cwd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - t
        if p.returncode not in ok_codes:
            sys.exit(f'{cmd[0]} failed with {p.returncode}: {p.stderr.decode(errors="replace")}')
        return elapsed, int(peak.read().split()[-1]) / 1024.0


def rounds(cmds, corpus, n, before=None):
    """cmds: name -> (command, cwd, ok codes). Returns name -> (times, max RSS MB)."""
    out = {name: ([], 0.0) for name in cmds}
    for r in range(n):
        if before:
            before(r)
        for name, (cmd, cwd, ok) in cmds.items():
            t, rss = timed(cmd, cwd, ok, corpus)
            times, peak = out[name]
            out[name] = (times + [t], max(peak, rss))
    return out


def report(label, res, entries, limit_s=None):
    ours_t, ours_rss = res['ours']
    peer_t, _ = res['zip']
    ours_m, peer_m = statistics.median(ours_t), statistics.median(peer_t)
    print(f'  {label}: ours {bench.spread(ours_t)}')
    print(f'  {" " * len(label)}  zip  {bench.spread(peer_t)}')
    line = (f'  {" " * len(label)}  ratio {peer_m / ours_m:.2f}x, {ours_m / entries * 1e6:.1f} us a file'
            f' (zip {peer_m / entries * 1e6:.1f}), {ours_rss * 1048576 / entries:.0f} bytes an entry')
    if limit_s is not None:
        line += f', efficiency {limit_s / ours_m:.2f} (limit {limit_s:.2f} s)'
    print(line)
    return ours_m / entries, ours_rss * 1048576 / entries, peer_m / ours_m


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pkzip', default=None)
    ap.add_argument('--limit', default=None, help='bench_deflate_limit (default: beside PKZIP.EXE)')
    ap.add_argument('--work', default='/var/tmp/quarno-scale')
    ap.add_argument('--sizes', default='10000,100000,1000000')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--large', type=float, default=0, help='also a tree of two files of this many GB together')
    a = ap.parse_args()
    pkzip = os.path.abspath(a.pkzip or os.path.join(HERE, '..', '..', 'build', 'release', 'bin', 'PKZIP.EXE'))
    limit = os.path.abspath(a.limit or os.path.join(os.path.dirname(pkzip), 'bench_deflate_limit'))
    for tool in ('zip', '/usr/bin/time', pkzip, limit):
        if not (os.path.isfile(tool) or subprocess.run(['which', tool], capture_output=True).returncode == 0):
            sys.exit(f'missing {tool}: build the project (and the target bench_deflate_limit) and run scripts/deps.sh')
    os.makedirs(a.work, exist_ok=True)
    pool = text_pool()
    trees = [(f'{int(n):,} files', os.path.join(a.work, f'tree-{int(n)}'), int(n)) for n in a.sizes.split(',')]
    if a.large:
        trees.append((f'{a.large:g} GB in two files', os.path.join(a.work, 'large'), 2))
    growth = {}
    for label, tree, count in trees:
        if count == 2:
            build_large(tree, a.large, pool)
        else:
            build_tree(tree, count, pool)
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs)
        print(f'\n{label}, {size / 1e9:.2f} GB ({tree})')
        ours = os.path.join(a.work, 'ours.zip')
        peer = os.path.join(a.work, 'peer.zip')

        def fresh(_round):
            for p in (ours, peer):
                if os.path.exists(p):
                    os.remove(p)

        limit_s, _ = bench.compression_limit(limit, tree, 6)
        created = rounds({'ours': ([pkzip, '-r', '-q', ours, tree], a.work, (0,)),
                          'zip': (['zip', '-r', '-q', peer, os.path.basename(tree)], a.work, (0,))},
                         tree, a.runs, fresh)
        print(f'  archives: ours {os.path.getsize(ours):,} bytes, zip {os.path.getsize(peer):,} bytes')
        c = report('create', created, count, limit_s)
        if count == 2:
            continue
        updated = rounds({'ours': ([pkzip, '-r', '-q', ours, tree], a.work, (0,)),
                          'zip': (['zip', '-r', '-u', '-q', peer, os.path.basename(tree)], a.work, (0,))},
                         tree, a.runs, lambda r: change_one(tree, count, r))
        u = report('update after one change', updated, count)
        growth[count] = (c, u)
    sizes = sorted(growth)
    if len(sizes) > 1:
        lo, hi = sizes[0], sizes[-1]
        print(f'\ngrowth from {lo:,} to {hi:,} files (cost a file at {hi:,} over that at {lo:,}; 1.00 is linear)')
        for i, step in enumerate(('create', 'update')):
            print(f'  {step}: time {growth[hi][i][0] / growth[lo][i][0]:.2f},'
                  f' memory {growth[hi][i][1] / growth[lo][i][1]:.2f},'
                  f' ratio to zip {growth[lo][i][2]:.2f}x -> {growth[hi][i][2]:.2f}x')


if __name__ == '__main__':
    main()
