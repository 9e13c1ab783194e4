#!/usr/bin/env python3
"""Writes a deterministic benchmark corpus: WORDS words drawn from a vocabulary of VOCAB
made-up words with Zipf-like frequencies (the word of rank r is drawn with weight 1/r),
as lines of about a dozen words.

usage: make_corpus.py WORDS VOCAB OUTPUT
"""
import bisect
import itertools
import random
import sys

SYLLABLES = [c + v for c in "bcdfghjklmnprstvwz" for v in "aeiou"]


def word_of(rank):
    """A pronounceable word for each rank: short for frequent ranks, longer for rare ones."""
    parts = []
    n = rank
    while True:
        parts.append(SYLLABLES[n % len(SYLLABLES)])
        n //= len(SYLLABLES)
        if n == 0:
            return "".join(parts)


def main():
    words, vocab, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(20261221)
    cumulative = list(itertools.accumulate(1.0 / r for r in range(1, vocab + 1)))
    total = cumulative[-1]
    names = [word_of(r) for r in range(vocab)]
    with open(output, "w", encoding="utf-8") as out:
        written = 0
        while written < words:
            line_length = min(words - written, rng.randint(8, 16))
            line = [names[bisect.bisect_left(cumulative, rng.random() * total)]
                    for _ in range(line_length)]
            out.write(" ".join(line) + "\n")
            written += line_length


if __name__ == "__main__":
    main()
