#!/usr/bin/env python3
"""Whole-process benchmark of markov against a peer word-chain generator, dadadodo.

Builds a release binary, makes the standard corpora (Zipf-like, 1M words over 50k and 10M
over 200k, and with --with-100m 100M over 1M, all kept in build/bench/corpora; the text
files of the fortunes package repeated to about 1M and 2M words; and any text files named
on the command line), and runs both programs on each corpus in one run, alternating, after a
warm-up. markov is answered with the corpus's most frequent word (the empty word aside)
and 1000; the peer runs as `dadadodo -c 10 -p 0 FILE`, and a peer run that takes longer
than --peer-limit seconds is killed and the peer left out on that corpus. Standard output
goes to /dev/null, or with --stdout-file to a regular file.

Per corpus it prints the median wall time, user+sys, user and system time, page faults
(minor and major) and peak RSS of each program, the ratio markov/peer, markov's training
throughput (corpus words over the wall time of a run with count 0, so reading, training
and all progress bytes are included), and the bytes markov writes with the start of their
SHA-256, so that runs of two builds show whether the output changed. Then the checks that
need one corpus: cost when the text is repeated 10 times, memory with a count of 10^7
against 10, and with --stdout-file the average size of markov's write system calls.

It exits with status 1, naming each, when a bound is broken: peak RSS above the corpus
plus twice the table plus 16 MiB (on corpora small enough to spell the table out), the
text ten times taking more than 11 times as long, or a count of 10^7 peaking more than the
1 MiB output buffer and the generator's kept jump tables (about 1 MiB at most) above a
count of 10.

usage: bench/run.py [--runs N] [--stdout-file] [--skip-10m] [--with-100m]
                    [--peer-limit SECONDS] [TEXT_FILE ...]
"""

import argparse
import collections
import contextlib
import hashlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
MARKOV = os.path.join(BUILD, "markov")
FORTUNES = "/usr/share/games/fortunes"


def sh(*command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def ensure_package(command, package):
    if shutil.which(command) or os.path.exists(command):
        return
    print(f"installing {package}", file=sys.stderr)
    sh("apt-get", "install", "-y", "--no-install-recommends", package,
       stdout=subprocess.DEVNULL)


def build():
    """The bench preset: the release program, with the microbenchmarks beside it."""
    ensure_package("/usr/include/benchmark/benchmark.h", "libbenchmark-dev")
    sh("cmake", "--preset", "bench", cwd=ROOT, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", "--preset", "bench", "-j", str(os.cpu_count()), cwd=ROOT,
       stdout=subprocess.DEVNULL)


def words_of(path):
    """The corpus split as markov splits it: line feeds are spaces, single spaces separate."""
    with open(path, "rb") as f:
        return f.read().replace(b"\n", b" ").split(b" ")


def corpus_stats(path):
    """The number of words of the corpus and its most frequent word (the empty word aside,
    the last word not counted), read a block at a time: a list of the words of the
    largest corpus would take gigabytes."""
    counts = collections.Counter()
    total = 0
    last = b""  # the block's last word, which may go on in the next block
    with open(path, "rb") as f:
        while block := f.read(1 << 24):
            words = (last + block).replace(b"\n", b" ").split(b" ")
            last = words.pop()
            counts.update(words)
            total += len(words)
    counts.pop(b"", None)
    return total + 1, counts.most_common(1)[0][0] if counts else b""


def make_zipf(path, words, vocabulary):
    """Made once and kept; written under another name first, so that a run cut short
    leaves no partial corpus to be taken for a whole one."""
    if not os.path.exists(path):
        partial = path + ".partial"
        sh(sys.executable, os.path.join(ROOT, "bench", "make_corpus.py"), str(words),
           str(vocabulary), partial)
        os.replace(partial, path)


def make_fortunes(path, target_words=2_000_000):
    """The fortunes package's text files (not their indexes), repeated to about
    `target_words` words."""
    if os.path.exists(path):
        return True
    ensure_package(FORTUNES, "fortunes")
    if not os.path.isdir(FORTUNES):
        return False
    text = b""
    for name in sorted(os.listdir(FORTUNES)):
        full = os.path.join(FORTUNES, name)
        if os.path.isfile(full) and not name.endswith((".dat", ".u8")):
            with open(full, "rb") as f:
                text += f.read()
    copies = max(1, round(target_words / len(text.split())))
    with open(path, "wb") as f:
        f.write(text * copies)
    return True


class Measure:
    def __init__(self, wall, user, system, rss_kib, minor_faults, major_faults, status):
        self.wall, self.user, self.system = wall, user, system
        self.cpu = user + system
        self.rss_kib, self.status = rss_kib, status
        self.minor_faults, self.major_faults = minor_faults, major_faults


def run_once(command, cwd, stdin_bytes, stdout_path, limit=None):
    """Runs `command` once; wall, user and system time, peak RSS, page faults (minor and
    major) and how it ended. None when it runs past `limit` seconds: then it is killed.

    The program is started by GNU time, a small process, because a child forked from this
    script would count this script's memory in its own peak RSS. Both are in a process
    group of their own, so that killing it ends the program too, not only GNU time."""
    with tempfile.TemporaryFile() as stdin, open(stdout_path, "wb") as stdout, \
            tempfile.NamedTemporaryFile("r") as report:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-q", "-o", report.name,
                                    "-f", "%U %S %M %R %F"] + command,
                                   cwd=cwd, stdin=stdin, stdout=stdout,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            status = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        wall = time.perf_counter() - start
        fields = report.read().split()
    user, system = float(fields[-5]), float(fields[-4])
    rss_kib, minor, major = (int(x) for x in fields[-3:])
    return Measure(wall, user, system, rss_kib, minor, major, status)


@contextlib.contextmanager
def corpus_dir(path):
    """A temporary working directory whose text.txt is the corpus at `path`."""
    workdir = tempfile.mkdtemp(prefix="markov-bench-")
    os.symlink(os.path.abspath(path), os.path.join(workdir, "text.txt"))
    try:
        yield workdir
    finally:
        shutil.rmtree(workdir)


def median(measures, field):
    return statistics.median(getattr(m, field) for m in measures)


def print_row(name, measures):
    """The medians of a program's runs, each figure on its own."""
    print(f"  {name:8} {median(measures, 'wall'):8.3f} {median(measures, 'cpu'):11.3f} "
          f"{median(measures, 'user'):8.3f} {median(measures, 'system'):8.3f} "
          f"{median(measures, 'minor_faults'):13,.0f} {median(measures, 'major_faults'):6,.0f} "
          f"{median(measures, 'rss_kib') / 1024:13.1f}")


ENTRY_BYTES = 40   # count, percentage, start of its records, of its maxima, end of its word
RECORD_BYTES = 12  # successor id 4, percentage 8
FAN_OUT = 16       # records under one block maximum


def maxima_for(records):
    """The group maxima kept for an entry of `records` successor records, level by level,
    and the highest of them all where there are levels."""
    maxima = 0
    while records > FAN_OUT:
        records = -(-records // FAN_OUT)
        maxima += records
    return maxima + 1 if maxima else 0


def table_bytes(words):
    """What the state table itself holds: each entry and its word's bytes, the last word's
    too when it has no entry, each successor record, and the records' group maxima."""
    ids = {}
    sequence = [ids.setdefault(w, len(ids)) for w in words]
    entries = set(sequence[:-1])
    successors = collections.Counter(a for a, b in set(zip(sequence, sequence[1:])))
    total = ENTRY_BYTES * len(entries) + sum(len(w) for w in ids)
    total += sum(RECORD_BYTES * n + 8 * maxima_for(n) for n in successors.values())
    return total


def answers(word, count):
    return word + b"\n" + str(count).encode() + b"\n"


# Beyond this many words the table's size is not worked out: the lists it takes would not
# fit in memory.
TABLE_CHECK_WORDS = 20_000_000


def written_by(command, cwd, stdin_bytes):
    """The number of bytes `command` writes to standard output, and their SHA-256, read as
    they come: the progress lines of the largest corpus take gigabytes."""
    digest = hashlib.sha256()
    written = 0
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        with subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE) as process:
            while chunk := process.stdout.read(1 << 20):
                written += len(chunk)
                digest.update(chunk)
        if process.returncode != 0:
            raise subprocess.CalledProcessError(process.returncode, command)
    return written, digest.hexdigest()


def bench_corpus(name, path, runs, stdout_path, peer_limit):
    total, start_word = corpus_stats(path)
    markov = ([MARKOV], answers(start_word, 1000))
    training = ([MARKOV], answers(start_word, 0))
    peer = (["dadadodo", "-c", "10", "-p", "0", os.path.abspath(path)], b"")

    # A peer run past the time limit is killed, and the peer left out on this corpus.
    results = {"markov": [], "peer": [], "training": []}
    peer_over_limit = False
    with corpus_dir(path) as workdir:
        for round_ in range(runs + 1):  # round 0 is the warm-up
            for key, (command, stdin) in (("markov", markov), ("peer", peer),
                                          ("training", training)):
                if key == "peer" and peer_over_limit:
                    continue
                measure = run_once(command, workdir, stdin, stdout_path,
                                   peer_limit if key == "peer" else None)
                if measure is None:
                    peer_over_limit = True
                elif round_ > 0:
                    results[key].append(measure)
        written, digest = written_by(markov[0], workdir, markov[1])

    m = results["markov"]
    peer_failed = [x.status for x in results["peer"] if x.status != 0]
    p = [x for x in results["peer"] if x.status == 0] or results["peer"]
    throughput = total / median(results["training"], "wall") / 1e6
    print(f"\n{name}: {total:,} words, {os.path.getsize(path) / 2**20:.1f} MiB, "
          f"start word {start_word.decode(errors='replace')!r}")
    print(f"  {'':8} {'wall s':>8} {'user+sys s':>11} {'user s':>8} {'sys s':>8} "
          f"{'minor faults':>13} {'major':>6} {'peak RSS MiB':>13}")
    print_row("markov", m)
    if peer_over_limit:
        print(f"  {'peer':8} left out: a run took over {peer_limit:g} s and was killed")
    elif peer_failed:
        print(f"  {'peer':8} failed in {len(peer_failed)} of {runs + 1} runs "
              f"(status {peer_failed[0]}); its figures are of the "
              f"{'runs that passed' if len(p) < runs else 'failed runs'}")
    if p:
        print_row("peer", p)
        print(f"  markov/peer: wall {median(m, 'wall') / median(p, 'wall'):.3f}, "
              f"user+sys {median(m, 'cpu') / median(p, 'cpu'):.3f}, "
              f"peak RSS {median(m, 'rss_kib') / median(p, 'rss_kib'):.3f}")
    print(f"  markov training throughput: {throughput:.1f} M words/s; bytes written: {written:,}, "
          f"SHA-256 {digest[:16]}")
    if total <= TABLE_CHECK_WORDS:
        table = table_bytes(words_of(path))
        bound = os.path.getsize(path) + 2 * table + 16 * 2**20
        peak = median(m, 'rss_kib') * 1024
        print(f"  table {table / 2**20:.1f} MiB; peak RSS {peak / 2**20:.1f} MiB "
              f"against corpus + 2 x table + 16 MiB = {bound / 2**20:.1f} MiB")
        check(peak <= bound, f"{name}: peak RSS above corpus + 2 x table + 16 MiB")
    return start_word


# The bounds the benchmark holds markov to, each broken one said at the end, where it
# makes the script fail.
broken_bounds = []
OUTPUT_BUFFER_KIB = 1024  # Output's buffer (src/output.hpp)
# The jump tables a long walk keeps, at most 32 of 32 KiB, and their tallies (src/random.cpp):
# a count of 10^7 on the sample corpus keeps a few, which took the peak past the buffer alone.
KEPT_TABLES_KIB = 32 * 32 + 24


def check(held, bound):
    if not held:
        broken_bounds.append(bound)


def training_wall(path, start_word, runs):
    with corpus_dir(path) as workdir:
        walls = [run_once([MARKOV], workdir, answers(start_word, 0), os.devnull).wall
                 for _ in range(runs + 1)][1:]
    return statistics.median(walls)


def check_linear(path, start_word, runs, scratch):
    repeated = os.path.join(scratch, "repeated-10.txt")
    with open(path, "rb") as f:
        text = f.read()
    with open(repeated, "wb") as f:
        f.write(text * 10)
    once = training_wall(path, start_word, runs)
    ten = training_wall(repeated, start_word, runs)
    os.remove(repeated)
    print(f"\nlinear cost: {os.path.basename(path)} once {once:.3f} s, ten times {ten:.3f} s, "
          f"ratio {ten / once:.2f} (at most 11)")
    check(ten <= 11 * once, "the text ten times took more than 11 times as long")


def check_generation_memory(path, start_word):
    """Peak memory with a count of 10^7 against 10. On the sample corpus, whose successor
    lists are short, so that 10^7 words take seconds, not minutes."""
    with corpus_dir(path) as workdir:
        small = run_once([MARKOV], workdir, answers(start_word, 10), os.devnull)
        large = run_once([MARKOV], workdir, answers(start_word, 10**7), os.devnull)
    print(f"generation memory: count 10 peak {small.rss_kib / 1024:.1f} MiB, count 10^7 peak "
          f"{large.rss_kib / 1024:.1f} MiB ({(large.rss_kib - small.rss_kib) / 1024:+.2f} MiB), "
          f"10^7 words in {large.wall:.2f} s")
    check(large.rss_kib - small.rss_kib <= OUTPUT_BUFFER_KIB + KEPT_TABLES_KIB,
          "a count of 10^7 peaked more than the output buffer and the kept jump tables above "
          "a count of 10")


def check_write_sizes(path, start_word, scratch):
    """Average bytes per write(2) of a run with standard output on a regular file."""
    ensure_package("strace", "strace")
    log = os.path.join(scratch, "strace.log")
    with corpus_dir(path) as workdir, tempfile.TemporaryFile() as stdin, \
            open(os.path.join(scratch, "out"), "wb") as out:
        stdin.write(answers(start_word, 0))
        stdin.seek(0)
        subprocess.run(["strace", "-e", "trace=write", "-e", "signal=none", "-o", log, MARKOV],
                       cwd=workdir, stdin=stdin, stdout=out, check=True)
    sizes = [int(m.group(1)) for m in re.finditer(r"^write\(1, .*\) = (\d+)$",
                                                  open(log).read(), re.M)]
    print(f"writes to a regular file: {len(sizes)} calls, {sum(sizes):,} bytes, "
          f"{sum(sizes) / len(sizes) / 1024:.0f} KiB per call on average")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each program")
    parser.add_argument("--stdout-file", action="store_true",
                        help="standard output to a regular file instead of /dev/null")
    parser.add_argument("--skip-10m", action="store_true", help="leave out the 10M-word corpus")
    parser.add_argument("--with-100m", action="store_true",
                        help="add the corpus of 100M words over 1M (480 MiB, minutes to make "
                             "the first time)")
    parser.add_argument("--peer-limit", type=float, default=240, metavar="SECONDS",
                        help="the longest a peer run may take; past it the peer is left out "
                             "on that corpus (default 240: the peer takes 30 s to over a minute on the 10M corpus)")
    parser.add_argument("texts", nargs="*", help="more text files to benchmark")
    args = parser.parse_args()

    build()
    ensure_package("dadadodo", "dadadodo")
    ensure_package("/usr/bin/time", "time")
    corpora_dir = os.path.join(BUILD, "corpora")
    os.makedirs(corpora_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="markov-bench-")
    stdout_path = os.path.join(scratch, "stdout") if args.stdout_file else os.devnull
    print(f"standard output to {'a regular file' if args.stdout_file else '/dev/null'}, "
          f"median of {args.runs} runs after a warm-up")

    corpora = []
    fortunes = os.path.join(corpora_dir, "fortunes-2m.txt")
    if make_fortunes(fortunes):
        corpora.append(("fortunes x4 (real text)", fortunes))
    fortunes1m = os.path.join(corpora_dir, "fortunes-1m.txt")
    if make_fortunes(fortunes1m, 1_000_000):
        corpora.append(("fortunes x2 (real text)", fortunes1m))
    zipf1m = os.path.join(corpora_dir, "zipf-1m-50k.txt")
    make_zipf(zipf1m, 1_000_000, 50_000)
    corpora.append(("zipf 1M words / 50k", zipf1m))
    if not args.skip_10m:
        zipf10m = os.path.join(corpora_dir, "zipf-10m-200k.txt")
        make_zipf(zipf10m, 10_000_000, 200_000)
        corpora.append(("zipf 10M words / 200k", zipf10m))
    if args.with_100m:
        zipf100m = os.path.join(corpora_dir, "zipf-100m-1m.txt")
        make_zipf(zipf100m, 100_000_000, 1_000_000)
        corpora.append(("zipf 100M words / 1M", zipf100m))
    corpora += [(os.path.basename(t), t) for t in args.texts]

    start_words = {path: bench_corpus(name, path, args.runs, stdout_path, args.peer_limit)
                   for name, path in corpora}

    first = corpora[0][1]
    check_linear(first, start_words[first], args.runs, scratch)
    check_generation_memory(os.path.join(ROOT, "examples", "text.txt"), b"the")
    if args.stdout_file:
        check_write_sizes(first, start_words[first], scratch)
    shutil.rmtree(scratch)
    if broken_bounds:
        sys.exit("bounds broken:\n  " + "\n  ".join(broken_bounds))
    print("\nevery bound held")


if __name__ == "__main__":
    main()
