#!/usr/bin/env python3
"""Writes a corpus of WORDS distinct 8-byte words, one per line, made to collide in the
word index as it was before its hash was keyed: every word had the same 32-bit tag, so
all of them fell into one probe chain and training took time quadratic in their number.
With --random the words are random bytes of the same shape instead, for comparison.

No word holds a space or a line feed, so each line is one word.

usage: make_crafted.py [--random] WORDS OUTPUT
"""
import argparse
import random

MASK = (1 << 64) - 1
# The fixed short-word hash of the word index before it was keyed: for a word of 8 bytes,
# low is its bytes, first byte lowest, and high is its length in the top byte.
MULTIPLY_1 = 0x9FB21C651E98DF25
MULTIPLY_2 = 0xD6E8FEB86659FD93
HIGH_OF_8_BYTES = 8 << 56
ROTATED_HIGH = ((HIGH_OF_8_BYTES << 29) | (HIGH_OF_8_BYTES >> 35)) & MASK
FORBIDDEN = {0x20, 0x0A}


def old_tag(word):
    """The tag the word had: (h >> 32) | 1 after two multiply-xorshift steps."""
    h = ((int.from_bytes(word, "little") ^ ROTATED_HIGH) * MULTIPLY_1) & MASK
    h = ((h ^ (h >> 32)) * MULTIPLY_2) & MASK
    return (h >> 32) | 1


def crafted_words(count, tag=0x5EED0001):
    """Words whose final hash has `tag` in its top half: each low half r of the hash is
    taken back through both steps (odd multipliers are invertible modulo 2^64, and
    h ^ (h >> 32) is its own inverse), and words holding a forbidden byte are skipped."""
    inverse_1, inverse_2 = pow(MULTIPLY_1, -1, 1 << 64), pow(MULTIPLY_2, -1, 1 << 64)
    words, r = [], 0
    while len(words) < count:
        h = (((tag << 32) | r) * inverse_2) & MASK
        h ^= h >> 32
        word = (((h * inverse_1) & MASK) ^ ROTATED_HIGH).to_bytes(8, "little")
        r += 1
        if not FORBIDDEN.intersection(word):
            words.append(word)
    assert all(old_tag(w) == tag for w in words[:100])
    return words


def random_words(count):
    rng = random.Random(20261221)
    allowed = [b for b in range(256) if b not in FORBIDDEN]
    words = set()
    while len(words) < count:
        words.add(bytes(rng.choice(allowed) for _ in range(8)))
    return sorted(words, key=lambda w: rng.random())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--random", action="store_true", help="random words of the same shape")
    parser.add_argument("words", type=int)
    parser.add_argument("output")
    args = parser.parse_args()
    words = random_words(args.words) if args.random else crafted_words(args.words)
    with open(args.output, "wb") as f:
        f.write(b"\n".join(words) + b"\n")


if __name__ == "__main__":
    main()
