"""Helpers shared by the Python tests: hand-built Optimize containers, their parts,
and the strict round-trip check (the build's C++ oracle, loaded with ctypes)."""

import ctypes
import json
import os
import struct

import zstandard


def optimize_container(strategies, document: bytes, meta: bytes | None = None) -> bytes:
    """A container naming `strategies` around a Zstandard frame of `document`."""
    if meta is None:
        meta = json.dumps({"version": 3, "strategies": list(strategies)}, separators=(",", ":")).encode()
    frame = zstandard.ZstdCompressor(level=19).compress(document) if document else b""
    return b"ZOPT\x03" + struct.pack(">I", len(meta)) + meta + frame


def split_container(container: bytes):
    """The parsed meta block and the document inside the frame."""
    (length,) = struct.unpack(">I", container[5:9])
    meta = json.loads(container[9 : 9 + length])
    frame = container[9 + length :]
    document = zstandard.ZstdDecompressor().decompressobj().decompress(frame) if frame else b""
    return meta, document


def applied(container: bytes):
    """The wire names of the strategies a container says were applied."""
    assert container[:5] == b"ZOPT\x03"
    (length,) = struct.unpack(">I", container[5:9])
    return json.loads(container[9 : 9 + length])["strategies"]


def _load_oracle():
    path = os.environ.get("ZELTO_ORACLE_LIB")
    if not path and os.environ.get("ZELTO_MODULE_DIR"):
        path = os.path.join(os.environ["ZELTO_MODULE_DIR"], "libzelto_oracle.so")
    if not path or not os.path.isfile(path):
        raise RuntimeError(
            "the round-trip oracle library is missing: set ZELTO_ORACLE_LIB to a build's "
            "python/libzelto_oracle.so (or ZELTO_MODULE_DIR to that folder); looked for %r" % path)
    lib = ctypes.CDLL(path)
    fn = lib.zelto_oracle_compare
    fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                   ctypes.c_char_p, ctypes.c_size_t]
    fn.restype = ctypes.c_int
    return fn


_oracle = _load_oracle()


def compare_round_trip(original: bytes, restored: bytes, strategies):
    """(same, reason): whether `restored` gives back `original` as strictly as the applied
    strategies allow (see tests/support/roundtrip_oracle.h)."""
    reason = ctypes.create_string_buffer(1024)
    verdict = _oracle(original, len(original), restored, len(restored), ",".join(strategies).encode(),
                      reason, len(reason))
    if verdict < 0:
        raise ValueError("unknown strategy in %r" % (strategies,))
    return verdict == 1, reason.value.decode("utf-8", "replace")


def assert_round_trip(original: bytes, packed: bytes, restored: bytes):
    """Checks an Optimize round trip against the strategies the container names; returns them."""
    names = applied(packed)
    same, reason = compare_round_trip(original, restored, names)
    assert same, "%s (applied: %s)" % (reason, ",".join(names) or "none")
    return names
