"""Helpers shared by the Python tests: hand-built Optimize containers, their parts,
and comparison of documents by records and values."""

import json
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


def canonical(value):
    """Lists of objects compare as multisets: the path tree returns records in its own order."""
    if isinstance(value, dict):
        return {k: canonical(v) for k, v in value.items()}
    if isinstance(value, list):
        items = [canonical(v) for v in value]
        if items and all(isinstance(v, dict) for v in items):
            items.sort(key=lambda v: json.dumps(v, sort_keys=True))
        return items
    return value
