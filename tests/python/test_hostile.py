"""Hostile containers end in CodecError (or MemoryError) with bounded memory, never a crash."""

import os
import subprocess
import sys
import textwrap

import pytest

import _zelto_codec as zc
from zelto_testing import optimize_container


def deep(n, open_="[", close="]"):
    return (open_ * n + close * n).encode()


HOSTILE = {
    "path_tree_deep_array": (["path_tree"], deep(200_000)),
    "path_tree_deep_payload": (["path_tree"], b'{"_y":"path_tree","_s":"/","_p":"path","_r":' + deep(100_000, '{"a":', "}") + b"}"),
    "columnar_deep_array": (["columnar"], deep(200_000)),
    "columnar_deep_payload": (["columnar"], b'{"_y":"columnar","_k":["a"],"_c":[' + deep(100_000) + b"]}"),
    "temporal_deep_objects": (["temporal"], b'{"_t":{"_f":{"d":"d"},"_m":"kv"},"x":' + deep(100_000, '{"d":', "}") + b"}"),
    "static_dict_then_columnar_deep": (["columnar", "static_dict"], deep(200_000, "{\"a\":", "}")),
}


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_deep_documents_fail_cleanly(name):
    strategies, document = HOSTILE[name]
    with pytest.raises(zc.CodecError):
        zc.Codec().decompress(optimize_container(strategies, document))


def test_temporal_document_too_deep_to_read_passes_unchanged():
    # The temporal decoder reads a document it cannot walk as not one of its own.
    document = b'{"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":' + deep(200_000) + b"}"
    assert zc.Codec().decompress(optimize_container(["temporal"], document)) == document


def columnar_bomb(levels: int) -> bytes:
    # Each level's single dictionary value is the next level's payload, used by 1000 rows:
    # every decode pass multiplies the document a thousandfold.
    inner = '{"x":1}'
    for _ in range(levels):
        inner = '{"_y":"columnar","_k":["a"],"_d":{"a":[%s]},"_c":[[%s]]}' % (inner, ",".join(["0"] * 1000))
    return optimize_container(["columnar"], inner.encode())


_LIMITED = textwrap.dedent(
    """
    import resource, sys
    limit = int(sys.argv[1]) << 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import _zelto_codec as zc
    data = sys.stdin.buffer.read()
    try:
        zc.Codec().decompress(data)
        print("result")
    except zc.CodecError as e:
        print("CodecError", e)
    except MemoryError:
        print("MemoryError")
    print("peak MB", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss >> 10)
    """
)


def run_limited(data: bytes, limit_mb: int) -> str:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env.pop("LD_PRELOAD", None)  # an address-space limit and the sanitizer runtime do not mix
    done = subprocess.run(
        [sys.executable, "-c", _LIMITED, str(limit_mb)], input=data, env=env, capture_output=True, timeout=300
    )
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    return done.stdout.decode()


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="sanitizer runtime reserves the address space")
def test_decompression_bomb_is_bounded():
    out = run_limited(columnar_bomb(3), 4096)
    assert out.startswith("CodecError Decompression error: "), out
    peak = int(out.split("peak MB")[1])
    assert peak < 2048, out


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="sanitizer runtime reserves the address space")
def test_allocation_failure_is_an_error_not_a_crash():
    out = run_limited(columnar_bomb(3), 700)
    assert out.startswith(("CodecError Decompression error: ", "MemoryError")), out


_PEAK = textwrap.dedent(
    """
    import sys
    import _zelto_codec as zc

    def status(field):
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) << 10

    data = sys.stdin.buffer.read()
    base = status("VmRSS")
    out = zc.Codec().decompress(data)
    print(len(out), (status("VmHWM") - base) >> 20)
    """
)


def claiming_frame(blocks: int) -> bytes:
    # A 128 MB window and `blocks` compressed blocks without literals or sequences: each
    # block header lets the frame claim 128 KB more, while it produces nothing.
    header = b"\x28\xb5\x2f\xfd\x00" + bytes([(27 - 10) << 3])
    empty = ((2 << 3) | (2 << 1)).to_bytes(3, "little") + b"\x00\x00"
    return header + empty * blocks + ((2 << 3) | 1).to_bytes(3, "little") + b"[]"


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="sanitizer runtime changes the resident size")
def test_claimed_output_gets_no_memory_up_front():
    meta = b'{"version":3,"strategies":[]}'
    container = b"ZOPT\x03" + len(meta).to_bytes(4, "big") + meta + claiming_frame(20_000)
    done = subprocess.run([sys.executable, "-c", _PEAK], input=container, capture_output=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p)))
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    size, peak_mb = map(int, done.stdout.split())
    assert size == 2
    # The frame claims 2.6 GB, capped at its 128 MB window; it holds 100 KB.
    assert peak_mb < 32, peak_mb


def test_long_strategy_lists_are_refused_before_the_payload_is_decoded():
    # Undoing a name is a pass over the whole document: 2000 of them would multiply it.
    codec = zc.Codec()
    with pytest.raises(zc.CodecError) as info:
        codec.decompress(optimize_container(["static_dict"] * 2000, b'["x"]')[:-4])
    assert str(info.value) == "Decompression error: Invalid format: too many strategies: 2000"
    assert codec.decompress(optimize_container(["static_dict"] * 2, b'["x"]')) == b'["x"]'
