"""Static dictionary through Codec/Optimize: tokens applied, and exact round trips."""

import json
import struct

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import _zelto_codec as zc
from zelto_testing import applied

CODEC = zc.Codec()
SETTINGS = settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def roundtrip(doc):
    packed = CODEC.compress(doc)
    assert CODEC.decompress(packed) == doc
    assert CODEC.decompress(packed, zc.Compression.Optimize) == doc
    return packed


@pytest.mark.parametrize(
    "doc, expect_applied",
    [
        (b'"null"', True),
        (b'{"name":"/usr/local/share/doc/readme","path":"C:\\\\Windows\\\\System32\\\\drivers"}', True),
        (b'["/etc/hosts", "/home/u/.config/x/package.json"]', True),
        (b'{"_y":"_k"}', False),  # two-byte texts only: no gain
        (b"[1, 2, null, true]", False),
        (b"", False),
        (b'"/usr/local/share/doc/', True),  # unclosed string
        # A raw control byte inside a string would be read back as a token:
        # such input is stored untouched instead.
        (b'"/usr/local/share/\x05/usr/local/share/"', False),
        (b'"/usr/local/share/\x00"', True),
    ],
)
def test_optimize_applies_only_when_shorter(doc, expect_applied):
    packed = roundtrip(doc)
    assert ("static_dict" in applied(packed)) == expect_applied


# Pieces that open, close and escape strings and hit the tables, mixed with
# arbitrary bytes (control bytes included).
FRAGMENTS = [
    b'"', b'"', b"\\", b'\\"', b"\\u", b"\\\\", b":", b",", b"{", b"}", b"[", b"]", b" ",
    b"/usr/local/share/", b"/usr/", b"/etc/", b"/lib/", b"/.eslintrc.js", b"/.eslintrc",
    b"\\\\Windows\\\\System32\\\\", b"\\\\Program Files (x86)\\\\", b"\\\\svchost.exe",
    b"modification_time", b"null", b"name", b"_y", b"/package.json", b"\\\\Makefile",
    b"\x01", b"\x07\x09", b"\x1f", b"\x00",
]
fragment_docs = st.lists(
    st.one_of(st.sampled_from(FRAGMENTS), st.binary(min_size=1, max_size=4)), max_size=40
).map(b"".join)


@SETTINGS
@given(st.binary(max_size=300))
def test_roundtrip_arbitrary_bytes(doc):
    roundtrip(doc)


@SETTINGS
@given(fragment_docs)
def test_roundtrip_fragment_documents(doc):
    roundtrip(doc)


# JSON whose only rewrite is the static dictionary: no objects inside arrays or
# as member values, no digits in strings and small numbers, so the record,
# date and column rewrites find nothing and the bytes must come back exactly.
words = st.sampled_from(
    ["/usr/local/bin/", "/var/log/", "/home/", "/node_modules/", "\\Windows\\System32\\", "\\Users\\",
     "index.js", "package.json", "Makefile", "name", "path", "size", "null", "error", "a", "b c", "\u00e9\u4e2d",
     "\"", "\\", "\n", "\u0001", "_y"]
)
text = st.lists(words, max_size=6).map("".join)
scalar = st.one_of(st.none(), st.booleans(), st.integers(-1000, 1000), text)
plain_value = st.recursive(scalar, lambda inner: st.lists(inner, max_size=5), max_leaves=20)
json_value = st.one_of(plain_value, st.dictionaries(text, plain_value, max_size=6))


@SETTINGS
@given(json_value, st.sampled_from([None, 1]), st.booleans())
def test_roundtrip_generated_json(value, indent, ascii_only):
    doc = json.dumps(value, indent=indent, ensure_ascii=ascii_only).encode()
    packed = roundtrip(doc)
    assert set(applied(packed)) <= {"static_dict"}


def container(payload, strategies=("static_dict",)):
    """An Optimize container around one raw (stored) zstd block."""
    meta = json.dumps({"version": 3, "strategies": list(strategies)}, separators=(",", ":")).encode()
    assert len(payload) < 256
    frame = struct.pack("<IBB", 0xFD2FB528, 0x20, len(payload))  # single segment, 1-byte size
    frame += struct.pack("<I", (len(payload) << 3) | 1)[:3] + payload  # last block, raw
    return b"ZOPT\x03" + struct.pack(">I", len(meta)) + meta + frame


def test_hand_made_container_expands():
    assert CODEC.decompress(container(b'{"\x07\x06":"\x10\x02app\x13\x02"}')) == (
        b'{"name":"/usr/local/bin/app/package.json"}'
    )
    # Tokens never written by the encoder still expand.
    assert CODEC.decompress(container(b'"\x11\x14"')) == b'"/etc/"'
    # Not applied: control bytes stay as they are.
    assert CODEC.decompress(container(b'"\x07\x06"', strategies=())) == b'"\x07\x06"'


@pytest.mark.parametrize(
    "payload, message",
    [
        (b'"ab\x05', "Truncated token"),
        (b'"\x14\x00"', "Unknown token: table=0x14 idx=0x00"),
        (b'"\x12\x0e"', "Unknown token: table=0x12 idx=0x0e"),
        (b'"\x01\x0f"', "Unknown token: table=0x01 idx=0x0f"),
    ],
)
def test_decoder_errors_reach_python(payload, message):
    with pytest.raises(zc.CodecError) as info:
        CODEC.decompress(container(payload))
    assert str(info.value) == "Decompression error: Decompression failed: " + message
