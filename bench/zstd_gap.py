#!/usr/bin/python3
"""Optimize container size against its Zstandard back end alone, on API-shaped arrays.

The chain keeps a rewrite when the rewritten document is shorter, before Zstandard
runs, so on some documents the container ends up larger than Zstandard alone
would be. This prints both sizes for arrays of customer records taken from the
api corpus (bench/corpora.py): all different, and drawn again and again from a
few distinct ones (with and without a running number that makes every record
unique). The README quotes these figures.

    PYTHONPATH=build/python /usr/bin/python3 bench/zstd_gap.py
"""

import argparse
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpora  # noqa: E402


def customers(n):
    """The first n customer records of the api corpus, without their nested orders."""
    _, cls, seed, _ = corpora.CORPORA["api"]
    gen = cls(random.Random(seed))
    out = []
    for _ in range(n):
        record = json.loads(gen.next().split(":", 1)[1])
        del record["orders"]
        out.append(record)
    return out


def dump(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def documents(count):
    pool = customers(max(count, 2000))
    rng = random.Random(5)
    yield "all different", dump(pool[:count])
    for distinct in (20, 200, 2000):
        yield f"{distinct} distinct, numbered", dump([dict(rng.choice(pool[:distinct]), seq=i) for i in range(count)])
        yield f"{distinct} distinct, repeated whole", dump([rng.choice(pool[:distinct]) for _ in range(count)])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--records", type=int, default=40_000, help="records per array (default 40000)")
    args = ap.parse_args(argv)

    import zstandard as zstd
    from _zelto_codec import Codec

    codec = Codec()
    # The container's back end: level 9, window log 27, hash log 24.
    zstd9 = zstd.ZstdCompressor(
        compression_params=zstd.ZstdCompressionParameters.from_level(9, window_log=27, hash_log=24))
    print(f"| array of {args.records} customer records | input | Optimize | zstd-9 | Optimize / zstd-9 |")
    print("|---|---:|---:|---:|---:|")
    for name, doc in documents(args.records):
        packed = codec.compress(doc)
        plain = zstd9.compress(doc)
        print(f"| {name} | {len(doc) / 1e6:.2f} MB | {len(packed):,} | {len(plain):,} | {len(packed) / len(plain):.2f} |")


if __name__ == "__main__":
    main()
