#!/usr/bin/env python3
"""Writes the sample payload's files, deterministically.

Usage: make_sample_payload.py CONTENTS OUTDIR          write every file
       make_sample_payload.py CONTENTS OUTDIR --list   print their paths only

CONTENTS lists SOURCE<TAB>SIZE per line ('#' comments). Each file gets SIZE
bytes that depend only on its path: readable ASCII lines for .txt files,
pseudo-random bytes otherwise, so the same contents list always gives the
same payload and every file differs from the others.
"""

import os
import random
import sys

WORDS = ("actualizacion quorvane velmora servidor partida jugador clan torneo "
         "mapa recursos version archivo carpeta sonido textura modulo").split()


def read_contents(path):
    files = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, start=1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            source, _, size = line.partition("\t")
            if not source or not size.isdigit():
                sys.exit("%s:%d: error: expected SOURCE<TAB>SIZE" % (path, number))
            files.append((source, int(size)))
    return files


def text_bytes(rng, size):
    out = bytearray()
    while len(out) < size:
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 12))]
        out += (" ".join(words).capitalize() + ".\r\n").encode("ascii")
    return bytes(out[:size])


def contents_of(source, size):
    rng = random.Random("quorvane-sample:" + source)
    if source.lower().endswith(".txt"):
        return text_bytes(rng, size)
    return rng.randbytes(size)


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--list"):
        sys.exit(__doc__)
    files = read_contents(argv[0])
    outdir = argv[1]
    for source, size in files:
        path = os.path.join(outdir, source)
        if len(argv) == 3:
            print(path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents_of(source, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
