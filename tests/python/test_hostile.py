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
