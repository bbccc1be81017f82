"""Large results through the module: each is copied once into its bytes object, and the
copy gives the source back as it goes, so nothing is lost or doubled on the way."""

import json
import os
import random
import subprocess
import sys

import pytest

from _zelto_codec import Codec, Compression
from zelto_testing import assert_round_trip

KINDS = [Compression.Gzip, Compression.Brotli, Compression.Deflate, Compression.Optimize]

codec = Codec()


def noise(n, seed):
    # Compresses poorly, so frames and streams are as large as the input.
    return random.Random(seed).randbytes(n)


def log_records(n):
    return json.dumps([
        {"path": "/srv/app/%d/worker-%d.log" % (i % 13, i % 7), "ts": "2024-05-%02dT08:%02d:%02d" % (1 + i % 28, i % 60, i % 59),
         "level": ["debug", "info", "warn"][i % 3], "bytes": i * 977, "note": "n%x" % (i * 2654435761 % 2**32)}
        for i in range(n)
    ]).encode()


# Several megabytes: more than one step of the copy, and blocks that are mapped.
LARGE = [noise(5 * 2**20 + 3, 1), log_records(60000)]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("data", LARGE, ids=["noise", "records"])
def test_large_results_round_trip(kind, data):
    packed = codec.compress(data, kind)
    assert codec.compress(data, kind) == packed
    restored = codec.decompress(packed, kind)
    if kind is Compression.Optimize:
        assert_round_trip(data, packed, restored)
    else:
        assert restored == data


CHILD = r"""
import sys
import _zelto_codec as zc

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

codec = zc.Codec()
with open(sys.argv[1], "rb") as f:
    packed = f.read()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # count from here
base = status("VmRSS")
out = codec.decompress(packed)
print(status("VmHWM") - base, len(out))
"""


def words_text(n):
    rng = random.Random(5)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(4096)]
    return b" ".join(rng.choices(words, k=n // 4))[:n]


@pytest.mark.skipif(not os.path.exists("/proc/self/clear_refs"), reason="needs /proc")
def test_decompress_does_not_hold_its_result_twice(tmp_path):
    # No strategy takes this text (no JSON, no string literal), so the call's only large
    # buffer is the decoded document: copied into the bytes object while it is released,
    # the peak stays near one document, where holding both would make it two. A process
    # of its own, so that nothing earlier has left memory behind to reuse; the bound is
    # generous.
    n = 24 * 2**20
    data = words_text(n)
    assert len(data) == n
    path = tmp_path / "packed"
    path.write_bytes(codec.compress(data))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    run = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True, env=env, check=True)
    peak, size = map(int, run.stdout.split())
    assert size == n
    assert peak < 1.6 * n, f"peak {peak / 2**20:.1f} MB for a {n / 2**20:.0f} MB result"
