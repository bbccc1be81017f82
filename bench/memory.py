#!/usr/bin/env python3
"""Peak memory of one Optimize compress and decompress call, per corpus.

Each measurement runs in a fresh process: the peak resident size during the call,
less what the process held just before it (interpreter, module, input), divided by
the size of the uncompressed document.

    PYTHONPATH=build-bench/python python3 bench/memory.py bench/data/*-50000000-g1.*
"""

import os
import subprocess
import sys

CHILD = r"""
import sys
import _zelto_codec as zc

def status(field):
    # VmHWM belongs to this process image: unlike ru_maxrss it does not carry the
    # parent's size across fork and exec.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise SystemExit(field + " not found")

codec = zc.Codec()
data = open(sys.argv[2], "rb").read()
if sys.argv[1] == "pack":
    # The container for the decompress measurement, which runs in a process of its own.
    sys.stdout.buffer.write(codec.compress(data))
    sys.exit(0)
base = status("VmRSS")
out = codec.compress(data) if sys.argv[1] == "compress" else codec.decompress(data)
print(status("VmHWM") - base)
"""


def run(mode, path):
    return subprocess.run([sys.executable, "-c", CHILD, mode, path], check=True, capture_output=True).stdout


def measure(path):
    size = os.path.getsize(path)
    comp_extra = int(run("compress", path))
    packed = run("pack", path)
    tmp = path + ".zopt.tmp"
    with open(tmp, "wb") as f:
        f.write(packed)
    try:
        decomp_extra = int(run("decompress", tmp))
    finally:
        os.unlink(tmp)
    return size, comp_extra, decomp_extra


def main(paths):
    print("| corpus | input | compress peak | × input | decompress peak | × input |")
    print("|---|---:|---:|---:|---:|---:|")
    for p in paths:
        size, c, d = measure(p)
        mb = lambda n: f"{n / 1e6:.1f} MB"
        print(f"| {os.path.basename(p)} | {mb(size)} | {mb(c)} | {c / size:.2f} | {mb(d)} | {d / size:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
