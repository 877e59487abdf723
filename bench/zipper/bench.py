#!/usr/bin/env python3
"""Compares PKZIP.EXE with Info-ZIP zip and 7-Zip's zip on three corpora built
from files of this machine: text, mixed with already-compressed files, and
20,000 small files. Prints times, sizes and the ratios against the targets.

A fourth corpus, "large" (one 640 MB file, half text and half random, and 32 files
of 4 MiB), checks the memory bound: PKZIP.EXE under 150 MB resident on any input.

"twenty" is Zip Selected at scale: the three corpora dealt out (hard links) into
twenty folders, zipped by twenty zippers started at once, against one zipper
zipping all twenty folders into one archive.

Beside each ratio stands the efficiency: the machine's limit over our wall time. The
limit is the pure compression cost of the corpus (bench_deflate_limit, built by
bench/CMakeLists.txt: the files read into memory first, then deflated in one thread by the
zipper's own Deflater at the level it uses, files it stores without trying counted as
nothing), in CPU seconds, divided by the cores this process may use (the zipper's
thread count). 1.0 would be a zipper whose every core
does nothing but compress. Beside it stands what the cores really give when every one of
them compresses from memory at once (bench_deflate_limit's second pass): threads that share
a machine's caches, or a host's cores, are each slower than one thread alone, so that figure
is the floor for any zipper's wall time.

Usage: bench.py [--pkzip PATH] [--limit PATH] [--work DIR] [--quick] [--runs N] [--only CORPUS]
Not part of the test run; it takes a few minutes. Run it on a quiet machine:
other processes on the same cores distort every ratio.
"""
import argparse
import os
import statistics
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_EXT = {'.h', '.hpp', '.hxx', '.c', '.cc', '.cpp', '.py', '.pm', '.pl', '.txt', '.html', '.htm', '.xml',
            '.json', '.css', '.js', '.rst', '.md', '.tcl', '.sh', '.el', '.ui', '.cmake', '.inc', '.def', '.tex'}
PACKED_EXT = {'.gz', '.xz', '.bz2', '.png', '.jpg', '.jpeg', '.zip', '.zst', '.gif', '.woff', '.woff2'}


def walk(roots, accept):
    for root in roots:
        for d, dirs, files in os.walk(root):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(d, f)
                try:
                    if os.path.islink(p) or not os.path.isfile(p):
                        continue
                    size = os.path.getsize(p)
                except OSError:
                    continue
                if accept(p, size):
                    yield p, size


def take(gen, budget_bytes=None, count=None):
    out, total = [], 0
    for p, size in gen:
        if budget_bytes is not None and total + size > budget_bytes:
            continue
        if not os.access(p, os.R_OK):
            continue
        out.append(p)
        total += size
        if (budget_bytes is not None and total >= budget_bytes * 0.99) or (count is not None and len(out) >= count):
            break
    return out, total


def copy_corpus(files, dest):
    for p in files:
        target = os.path.join(dest, p.lstrip('/'))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            shutil.copyfile(p, target)
        except OSError:
            pass


def build_corpora(work, scale):
    corpora = {}
    ext = lambda p: os.path.splitext(p)[1].lower()
    text_roots = ['/usr/include', '/usr/lib/python3', '/usr/share/perl', '/usr/share/perl5', '/usr/share/doc',
                  '/usr/share/cmake-3.25', '/usr/lib/x86_64-linux-gnu/cmake', '/usr/share/X11']
    specs = {
        'text': lambda: take(walk(text_roots, lambda p, s: ext(p) in TEXT_EXT and s > 0), int(183e6 * scale))[0],
        'mixed': lambda: (take(walk(text_roots, lambda p, s: ext(p) in TEXT_EXT and s > 0), int(60e6 * scale))[0] +
                          take(walk(['/usr/share'], lambda p, s: ext(p) in PACKED_EXT and s > 0), int(60e6 * scale))[0] +
                          take(walk(['/var/cache/apt/archives'], lambda p, s: p.endswith('.deb') and s > 2e6),
                               int(60e6 * scale))[0]),
        'small': lambda: take(walk(text_roots + ['/usr/share/man', '/usr/share/locale'], lambda p, s: 0 < s <= 16384),
                              count=int(20000 * scale))[0],
    }
    specs['large'] = lambda: make_large(os.path.join(work, 'large'), os.path.join(work, 'text'), scale)
    for name, make in specs.items():
        dest = os.path.join(work, name)
        if not os.path.isdir(dest):
            if name == 'large':
                make()
            else:
                copy_corpus(make(), dest)
        files = sum(len(f) for _, _, f in os.walk(dest))
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(dest) for f in fs)
        corpora[name] = (dest, files, size)
    return corpora


def make_large(dest, texts, scale):
    """One big file, half text and half random, and files of exactly one 4 MiB piece."""
    os.makedirs(os.path.join(dest, 'pieces'), exist_ok=True)
    half = int(320e6 * scale)
    with open(os.path.join(dest, 'big.bin'), 'wb') as out:
        written = 0
        while written < half:
            for d, _, fs in os.walk(texts):
                for f in fs:
                    with open(os.path.join(d, f), 'rb') as fh:
                        data = fh.read()
                    out.write(data)
                    written += len(data)
                    if written >= half:
                        break
                if written >= half:
                    break
        for _ in range(half // (1 << 20)):
            out.write(os.urandom(1 << 20))
    for i in range(32):
        with open(os.path.join(dest, 'pieces', f'p{i:02}.bin'), 'wb') as fh:
            fh.write(os.urandom(4 << 20))


def make_twenty(work, corpora, n=20):
    """The files of text, mixed and small dealt out round robin into n folders, as hard links."""
    dest = os.path.join(work, 'twenty')
    if not os.path.isdir(dest):
        i = 0
        for name in ('text', 'mixed', 'small'):
            root = corpora[name][0]
            for d, _, fs in os.walk(root):
                for f in sorted(fs):
                    src = os.path.join(d, f)
                    target = os.path.join(dest, f'f{i % n:02}', name, os.path.relpath(src, root))
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    os.link(src, target)
                    i += 1
    folders = [os.path.join(dest, f'f{i:02}') for i in range(n)]
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(dest) for f in fs)
    return dest, folders, size


def twenty_at_once(pkzip, work, corpora, runs):
    dest, folders, size = make_twenty(work, corpora)
    out = os.path.join(work, 'out')
    print(f'\n== twenty: {len(folders)} folders, {size / 1e6:.1f} MB')
    one = os.path.join(out, 'one.zip')
    t1 = t20 = float('inf')
    for _ in range(runs):
        if os.path.exists(one):
            os.remove(one)
        t1 = min(t1, timed([pkzip, '-q', '-r', one, dest], work, corpus=dest)[0])
        archives = [os.path.join(out, f'sel{i:02}.zip') for i in range(len(folders))]
        for a in archives:
            if os.path.exists(a):
                os.remove(a)
        warm(dest)
        os.sync()
        t = time.perf_counter()
        procs = [subprocess.Popen([pkzip, '-q', '-r', a, f], cwd=work, stdout=subprocess.DEVNULL)
                 for a, f in zip(archives, folders)]
        codes = [p.wait() for p in procs]
        elapsed = time.perf_counter() - t
        if any(codes):
            sys.exit(f'a zipper of twenty failed: {codes}')
        t20 = min(t20, elapsed)
    s1 = os.path.getsize(one)
    ok = t20 <= t1 * 1.10
    print(f'  one zipper, all folders      {t1:7.2f} s {s1 / 1e6:10.2f} MB')
    print(f'  twenty zippers at once       {t20:7.2f} s  ratio {t20 / t1:.2f}  (target <= 1.10: {verdict(ok)})')
    return ok


def warm(dest):
    """Reads every file of the corpus, so that each tool starts from the page cache. (GNU tar
    writing to /dev/null skips the files' contents, so it warms nothing; and a machine that
    pages out what was not touched for a while would leave the corpus half on disk.)"""
    for d, _, fs in os.walk(dest):
        for f in fs:
            with open(os.path.join(d, f), 'rb', buffering=0) as fh:
                while fh.read(1 << 20):
                    pass


def timed(cmd, cwd, ok_codes=(0,), corpus=None):
    if corpus:
        warm(corpus)
    # The archive the run before wrote is still being written back: left to the
    # kernel, that would take the cores from whichever tool runs next.
    os.sync()
    t = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t
    err = p.stderr.read().decode(errors='replace')
    p.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in ok_codes:
        sys.exit(f'{cmd[0]} failed with {code}: {err}')
    return elapsed, usage.ru_maxrss / 1024.0


def interleaved(n, runs, corpus, each_round=None):
    """runs: name -> (command, cwd, archive). Round after round, every command once, each
    after the corpus is read into the page cache, so that a machine that slows down for a
    while slows every tool alike; each_round() is measured in the same rounds.
    Returns name -> (best time, archive size, max RSS, every time), and each_round's values."""
    best, measured = {}, []
    for _ in range(n):
        for name, (cmd, cwd, archive) in runs.items():
            if os.path.exists(archive):
                os.remove(archive)
            t, r = timed(cmd, cwd, corpus=corpus)
            b = best.get(name, (None, 0, 0.0, []))
            best[name] = (t if b[0] is None else min(b[0], t), os.path.getsize(archive), max(b[2], r), b[3] + [t])
        if each_round:
            measured.append(each_round())
    return best, measured


def spread(times):
    return f'min {min(times):.2f} / median {statistics.median(times):.2f} / max {max(times):.2f} s'


def compression_limit(tool, dest, level, every_file=False):
    """The corpus's pure compression cost at the zipper's `level`, in CPU seconds over the
    cores: what the zipper's wall time would be if its cores did nothing but compress; and the
    wall time of one thread per core doing just that, from memory: what the cores really give
    together, below which no zipper can go. every_file: every file deflated whole, what the
    zipper stores without trying too."""
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(dest) for f in fs)
    p = subprocess.run([tool, str(level)] + (['--every-file'] if every_file else []),
                       input='\0'.join(files).encode(), stdout=subprocess.PIPE, check=True)
    fields = dict(kv.split('=', 1) for kv in p.stdout.decode().split())
    return float(fields['cpu_s']) / len(os.sched_getaffinity(0)), float(fields['parallel_wall_s'])


def verdict(ok):
    return 'met' if ok else 'NOT met'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pkzip', default=None)
    ap.add_argument('--limit', default=None, help='bench_deflate_limit (default: beside PKZIP.EXE)')
    ap.add_argument('--work', default='/tmp/pkzip-bench')
    ap.add_argument('--quick', action='store_true', help='a tenth of the corpus sizes')
    ap.add_argument('--runs', type=int, default=3, help='each time is the best of this many rounds')
    ap.add_argument('--only', choices=['text', 'mixed', 'small', 'large', 'twenty'], action='append')
    a = ap.parse_args()
    pkzip = a.pkzip or shutil.which('PKZIP.EXE') or os.path.join(HERE, '../../build/bin/PKZIP.EXE')
    pkzip = os.path.abspath(pkzip)
    limit = os.path.abspath(a.limit or os.path.join(os.path.dirname(pkzip), 'bench_deflate_limit'))
    # 7-Zip is 7zz on Debian 12 and 7z on later releases.
    sevenzip = shutil.which('7zz') or shutil.which('7z') or '7zz'
    for tool in ('zip', sevenzip, pkzip, limit):
        if not shutil.which(tool):
            sys.exit(f'missing {tool}: build the project (and the target bench_deflate_limit) and run scripts/deps.sh')
    work = os.path.abspath(a.work) + ('-quick' if a.quick else '')
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, 'out')
    os.makedirs(out, exist_ok=True)
    corpora = build_corpora(work, 0.1 if a.quick else 1.0)
    model = next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')
    print(f'machine: {len(os.sched_getaffinity(0))} cores, {model}; PKZIP.EXE = {pkzip}; load {os.getloadavg()[0]:.2f}')
    all_ok = True
    targets = {'text': 5.0, 'mixed': 5.0, 'small': 4.5}  # times Info-ZIP's speed
    efficiency_targets = {'text': 0.85, 'mixed': 0.85, 'small': 0.70}
    for name, (dest, files, size) in corpora.items():
        if a.only and name not in a.only:
            continue
        mb = size / 1e6
        print(f'\n== {name}: {files} files, {mb:.1f} MB')
        if name == 'large':
            p6 = os.path.join(out, 'pk-large.zip')
            rss = 0.0
            for level in ('-6', '-9', '-0'):
                t, size, r, _ = interleaved(1, {level: ([pkzip, '-q', '-r', level, p6, dest], work, p6)}, dest)[0][level]
                rss = max(rss, r)
                eff = ''
                if level != '-0':
                    lim, _ = compression_limit(limit, dest, -int(level))
                    eff = f'   limit {lim:.2f} s, efficiency {lim / t:.2f}'
                print(f'  PKZIP.EXE {level}  {t:7.2f} s {mb / t:8.1f} MB/s {size / 1e6:10.2f} MB   max RSS {r:.0f} MB'
                      + eff)
            ok = rss < 150
            print(f'  memory: max RSS {rss:.0f} MB  (target < 150 MB: {verdict(ok)})')
            all_ok = all_ok and ok
            continue
        z = os.path.join(out, 'infozip.zip')
        s = os.path.join(out, '7z.zip')
        p6 = os.path.join(out, 'pk6.zip')
        p9 = os.path.join(out, 'pk9.zip')
        # The default's limit is measured in every round, beside the tools: the efficiency
        # is then a ratio of times taken while the machine ran at the same pace.
        res, limits = interleaved(a.runs, {
            'zip': (['zip', '-q', '-r', '-D', z, '.'], dest, z),
            '7zz': ([sevenzip, 'a', '-tzip', '-bd', '-bso0', '-bsp0', s, '.'], dest, s),
            'pk6': ([pkzip, '-q', '-r', p6, dest], work, p6),
            'pk9': ([pkzip, '-q', '-r', '-9', p9, dest], work, p9),
        }, dest, lambda: compression_limit(limit, dest, 6))
        (tz, sz, _, _), (ts, ss, _, _), (t6, s6, r6, _), (t9, s9, r9, _) = (res['zip'], res['7zz'], res['pk6'],
                                                                            res['pk9'])
        lim6, par6 = min(l for l, _ in limits), min(p for _, p in limits)
        lim6_median = statistics.median(l for l, _ in limits)
        lim9, _ = compression_limit(limit, dest, 9)
        every6, _ = compression_limit(limit, dest, 6, every_file=True)
        row = '  {:<28} {:7.2f} s {:8.1f} MB/s {:10.2f} MB'
        print(row.format('Info-ZIP zip (default -6)', tz, mb / tz, sz / 1e6))
        print(row.format('7-Zip zip (default)', ts, mb / ts, ss / 1e6))
        print(row.format('PKZIP.EXE (default -6)', t6, mb / t6, s6 / 1e6) + f'   max RSS {r6:.0f} MB')
        print(row.format('PKZIP.EXE -9', t9, mb / t9, s9 / 1e6) + f'   max RSS {r9:.0f} MB')
        print(f'  times over {a.runs} rounds:')
        for label, key in (('Info-ZIP', 'zip'), ('7-Zip', '7zz'), ('PKZIP.EXE', 'pk6'), ('PKZIP.EXE -9', 'pk9')):
            print(f'    {label:<14} {spread(res[key][3])}')
        ok1 = tz / t6 >= targets[name] and s6 <= sz and lim6 / t6 >= efficiency_targets[name]
        ok2 = s9 < ss and t9 < ts
        print(f'  limit (pure compression over {len(os.sched_getaffinity(0))} cores): default {lim6:.2f} s'
              f' (over the rounds: {spread([l for l, _ in limits])}), -9 {lim9:.2f} s')
        print(f'  every file deflated whole, what is stored without trying too: {every6:.2f} s,'
              f' efficiency {every6 / t6:.2f}')
        print(f'  {len(os.sched_getaffinity(0))} threads compressing from memory, nothing else: {par6:.2f} s'
              f' (efficiency {lim6 / par6:.2f}; ours {par6 / t6:.2f} of that)')
        print(f'  default vs Info-ZIP: {tz / t6:.2f}x throughput, efficiency {lim6 / t6:.2f}'
              f' (medians {lim6_median / statistics.median(res["pk6"][3]):.2f}), size ratio {s6 / sz:.4f}'
              f'  (target >= {targets[name]}x, efficiency >= {efficiency_targets[name]}, <= 1: {verdict(ok1)})')
        print(f'  -9 vs 7-Zip: size ratio {s9 / ss:.4f}, time ratio {t9 / ts:.2f}, efficiency {lim9 / t9:.2f}'
              f' (median {lim9 / statistics.median(res["pk9"][3]):.2f})  (target < 1 and < 1: {verdict(ok2)})')

        # Re-zipping: the archive made above, zipped again from the same folder.
        tzr = tpr = tzu = float('inf')
        for _ in range(a.runs):
            tzr = min(tzr, timed(['zip', '-q', '-r', '-D', z, '.'], dest, corpus=dest)[0])
            tpr = min(tpr, timed([pkzip, '-q', '-r', p6, dest], work, corpus=dest)[0])
            # zip -u exits with 12, "nothing to do", when nothing changed.
            tzu = min(tzu, timed(['zip', '-q', '-r', '-u', '-D', z, '.'], dest, (0, 12), corpus=dest)[0])
        ok3 = tzr / tpr >= 10 and tpr <= tzu
        print(f'  re-zip unchanged: Info-ZIP {tzr:.2f} s, Info-ZIP -u {tzu:.3f} s, PKZIP.EXE {tpr:.3f} s: {tzr / tpr:.1f}x'
              f'  (target >= 10x and <= -u: {verdict(ok3)})')
        # One file changed: the archive is rewritten, all other entries copied as they stand.
        victim = next(os.path.join(d, f) for d, _, fs in os.walk(dest) for f in sorted(fs))
        tzc = tpc = None
        for _ in range(a.runs):
            with open(victim, 'ab') as fh:
                fh.write(b'\n')
            t = timed(['zip', '-q', '-r', '-D', z, '.'], dest, corpus=dest)[0]
            tzc = t if tzc is None else min(tzc, t)
            t = timed([pkzip, '-q', '-r', p6, dest], work, corpus=dest)[0]
            tpc = t if tpc is None else min(tpc, t)
            with open(victim, 'rb+') as fh:
                fh.truncate(os.path.getsize(victim) - 1)
        print(f'  re-zip, one file changed: Info-ZIP {tzc:.2f} s, PKZIP.EXE {tpc:.3f} s: {tzc / tpc:.1f}x')
        all_ok = all_ok and ok1 and ok2 and ok3
    if not a.only or 'twenty' in a.only:
        all_ok = twenty_at_once(pkzip, work, corpora, a.runs) and all_ok
    print('\nall targets met' if all_ok else '\nsome targets NOT met')


if __name__ == '__main__':
    main()
