#!/usr/bin/env python3
"""Paired whole runs of two markov binaries, to tell whether a change is faster or slower.

Runs A and B alternately (A first in even rounds, B first in odd ones) on each corpus,
after one warm-up round, standard output to /dev/null, each answered as bench/run.py
answers markov: the corpus's most frequent word (the empty word aside) and 1000 (--count). It prints
per corpus the median wall time and peak resident memory of each, and B/A of the time three ways: of the medians, the geometric
mean of the ratios of runs made side by side, and of the fastest runs. On a machine whose load
drifts, the ratios of runs side by side hold best. It also checks that both write the same
bytes.

The rounds are rounded up to an even number, so that A runs first in as many pairs as B
does (generation's rounds too): the first run of a pair can be the slower by a tenth
(200M words of one letter), and with one binary first in one pair more, the median of the
ratios leaned to it, so that a binary paired with itself read 1.12. The geometric mean of
the ratios weighs the pairs with A first and those with B first alike, and reads A/B as
the inverse of B/A.

usage: bench/pair.py [--runs N (rounded up to even)] [--count N] [--idle SECONDS]
                     BINARY_A BINARY_B CORPUS...
(the corpora of bench/run.py are in build/bench/corpora once it has run)
"""

import argparse
import hashlib
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (bench/run.py: corpus_stats)


def output_digest(binary, cwd, stdin_bytes):
    """The SHA-256 of what `binary` writes, read as it comes: the progress bytes of a large
    corpus are gigabytes."""
    digest = hashlib.sha256()
    with subprocess.Popen([binary], cwd=cwd, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE) as child:
        child.stdin.write(stdin_bytes)
        child.stdin.close()
        for chunk in iter(lambda: child.stdout.read(1 << 20), b""):
            digest.update(chunk)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, binary)
    return digest.hexdigest()


def user_time(binary, cwd, stdin_bytes):
    """The user time of one run of `binary`, from the rusage of this script's children."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
    subprocess.run([binary], cwd=cwd, input=stdin_bytes, stdout=subprocess.DEVNULL, check=True)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before


def timed_run(binary, cwd, answers_path):
    """The wall time of one run of `binary`, and its peak resident memory in KiB, which
    /usr/bin/time reads: the rusage of a child forked from this script would count this
    script's own memory, which the child held until it started the binary."""
    peak_path = os.path.join(cwd, "peak")
    with open(answers_path, "rb") as answers:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_path, binary], cwd=cwd,
                       stdin=answers, stdout=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - start
    with open(peak_path) as peak:
        return wall, int(peak.read().split()[-1])


def pair_generation(binaries, cwd, word, count, runs):
    """Per binary, the median user time of `count` words less the median of none."""
    times = {(b, c): [] for b in binaries for c in (0, count)}
    for round_ in range(runs + 1):
        for binary in binaries if round_ % 2 == 0 else binaries[::-1]:
            for c in (0, count):
                t = user_time(binary, cwd, word + b"\n%d\n" % c)
                if round_ > 0:
                    times[(binary, c)].append(t)
    return [statistics.median(times[(b, count)]) - statistics.median(times[(b, 0)])
            for b in binaries]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=16, help="rounds, rounded up to even")
    parser.add_argument("--count", type=int, default=1000, help="words to generate")
    parser.add_argument("--generation", action="store_true",
                        help="generation's user time alone: --count words less none")
    parser.add_argument("--word", help="the starting word, in place of the most frequent")
    parser.add_argument("--idle", type=float, default=0, metavar="SECONDS",
                        help="an idle wait before each run: on a virtual machine, memory "
                             "freed and left idle costs more to take again")
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("corpora", nargs="+")
    args = parser.parse_args()
    args.runs += args.runs % 2  # as many pairs with A first as with B first
    binaries = [os.path.abspath(args.a), os.path.abspath(args.b)]
    for path in args.corpora:
        word = args.word.encode() if args.word is not None else run.corpus_stats(path)[1]
        stdin_bytes = word + b"\n%d\n" % args.count
        with tempfile.TemporaryDirectory() as cwd:
            os.symlink(os.path.abspath(path), os.path.join(cwd, "text.txt"))
            same = len({output_digest(b, cwd, stdin_bytes) for b in binaries}) == 1
            if args.generation:
                a, b = pair_generation(binaries, cwd, word, args.count, args.runs)
                print(f"{os.path.basename(path)} from {word.decode(errors='replace')!r}: "
                      f"generation A {a:.3f} s, B {b:.3f} s, B/A {b / a:.3f}; "
                      f"{'same output' if same else 'OUTPUT DIFFERS'}", flush=True)
                continue
            answers_path = os.path.join(cwd, "answers")
            with open(answers_path, "wb") as answers:
                answers.write(stdin_bytes)
            walls = {b: [] for b in binaries}
            peaks = {b: [] for b in binaries}
            for round_ in range(args.runs + 1):
                for binary in binaries if round_ % 2 == 0 else binaries[::-1]:
                    time.sleep(args.idle)
                    wall, peak = timed_run(binary, cwd, answers_path)
                    if round_ > 0:
                        walls[binary].append(wall)
                        peaks[binary].append(peak)
        a, b = (walls[x] for x in binaries)
        peak_a, peak_b = (statistics.median(peaks[x]) / 1024 for x in binaries)
        side_by_side = statistics.geometric_mean(y / x for x, y in zip(a, b))
        print(f"{os.path.basename(path)}: A {statistics.median(a) * 1000:.1f} ms, "
              f"B {statistics.median(b) * 1000:.1f} ms; B/A of medians "
              f"{statistics.median(b) / statistics.median(a):.3f}, side by side "
              f"{side_by_side:.3f}, of the fastest {min(b) / min(a):.3f}; peak memory "
              f"A {peak_a:.1f} MiB, B {peak_b:.1f} MiB, B/A {peak_b / peak_a:.3f}; "
              f"{'same output' if same else 'OUTPUT DIFFERS'}", flush=True)


if __name__ == "__main__":
    main()
