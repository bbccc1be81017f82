"""Compression and decompression through the module: every kind, stream details, container errors, threads."""

import json
import struct
import threading
import zlib

import pytest
from hypothesis import given, settings, strategies as st

from _zelto_codec import Codec, CodecError, Compression
from zelto_testing import assert_round_trip

KINDS = [Compression.Gzip, Compression.Brotli, Compression.Deflate, Compression.Optimize]
GZIP_HEADER = bytes.fromhex("1f8b08000000000000ff")

codec = Codec()


def container(meta, payload=b""):
    if not isinstance(meta, bytes):
        meta = json.dumps(meta, separators=(",", ":")).encode()
    return b"ZOPT\x03" + struct.pack(">I", len(meta)) + meta + payload


def decompress_error(data, kind=Compression.Optimize):
    with pytest.raises(CodecError) as info:
        codec.decompress(data, kind)
    return str(info.value)


def check_round_trip(data, packed, restored, kind):
    """Byte for byte, or for Optimize, as strictly as the applied strategies allow."""
    if kind is Compression.Optimize:
        assert_round_trip(data, packed, restored)
    else:
        assert restored == data


def records(n):
    return json.dumps([
        {"path": "/var/log/app/%d/service.log" % (i % 9), "ts": "2024-03-%02dT12:00:%02d" % (1 + i % 28, i % 60),
         "level": ["info", "warn", "error"][i % 3], "bytes": i * 131}
        for i in range(n)
    ]).encode()


SAMPLES = [
    b"",
    b"x",
    b"null",
    bytes(range(256)),
    b"\x00" * 100000,
    records(200),
    b'{"a":{"x":1,"y":"null"},"b":{"x":2,"y":"true"},"c":{"x":3,"y":"index.js"}}',
    b"  [1, 2, 3]  trailing",
]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("data", SAMPLES, ids=range(len(SAMPLES)))
def test_round_trip(kind, data):
    packed = codec.compress(data, kind)
    assert isinstance(packed, bytes)
    check_round_trip(data, packed, codec.decompress(packed, kind), kind)


@settings(max_examples=200, deadline=None)
@given(st.binary(max_size=2048), st.sampled_from(KINDS))
def test_arbitrary_bytes_round_trip(data, kind):
    packed = codec.compress(data, kind)
    check_round_trip(data, packed, codec.decompress(packed, kind), kind)


@settings(max_examples=200, deadline=None)
@given(st.binary(max_size=512), st.sampled_from(KINDS))
def test_arbitrary_input_decompresses_or_raises(data, kind):
    try:
        codec.decompress(data, kind)
    except CodecError as e:
        assert str(e).startswith("Decompression error: ")


def test_gzip_stream_layout():
    empty = codec.compress(b"", Compression.Gzip)
    assert empty == GZIP_HEADER + b"\x03\x00" + b"\x00" * 8
    data = records(50)
    packed = codec.compress(data, Compression.Gzip)
    assert packed[:10] == GZIP_HEADER
    crc, size = struct.unpack("<II", packed[-8:])
    assert crc == zlib.crc32(data) and size == len(data)
    assert zlib.decompress(packed, 31) == data
    # A member written elsewhere, with a file name in its header, reads back too.
    other = zlib.compressobj(9, zlib.DEFLATED, 31)
    foreign = other.compress(data) + other.flush()
    assert codec.decompress(foreign, Compression.Gzip) == data


def test_gzip_reads_the_first_member_only():
    a = codec.compress(b"first", Compression.Gzip)
    b = codec.compress(b"second", Compression.Gzip)
    assert codec.decompress(a + b, Compression.Gzip) == b"first"
    assert codec.decompress(a + b"\xff junk", Compression.Gzip) == b"first"


@pytest.mark.parametrize("damage", [
    lambda p: p[:-8] + struct.pack("<I", (zlib.crc32(b"hello world" * 20) ^ 1)) + p[-4:],
    lambda p: p[:-4] + struct.pack("<I", 5),
    lambda p: p[:-3],
    lambda p: p[:12],
    lambda p: b"garbage",
    lambda p: b"",
], ids=["crc", "size", "cut trailer", "cut body", "garbage", "empty"])
def test_gzip_damaged(damage):
    packed = codec.compress(b"hello world" * 20, Compression.Gzip)
    assert decompress_error(damage(packed), Compression.Gzip).startswith(
        "Decompression error: gzip decompression failed: ")


def test_deflate_is_raw():
    data = records(30)
    packed = codec.compress(data, Compression.Deflate)
    assert zlib.decompress(packed, -15) == data
    assert codec.decompress(packed + b"tail bytes", Compression.Deflate) == data
    assert decompress_error(codec.compress(data, Compression.Gzip), Compression.Deflate).startswith(
        "Decompression error: deflate decompression failed: ")
    assert decompress_error(packed, Compression.Gzip).startswith("Decompression error: gzip decompression failed: ")


def test_brotli_cut_or_invalid():
    packed = codec.compress(records(100), Compression.Brotli)
    for bad in (packed[:-1], packed[: len(packed) // 2], b"", b"\xff" * 16):
        assert decompress_error(bad, Compression.Brotli) == \
            "Decompression error: brotli decompression failed: Invalid Data"


def test_optimize_container_shape():
    packed = codec.compress(b"")
    meta = b'{"version":3,"strategies":[]}'
    assert packed[:38] == b"ZOPT\x03\x00\x00\x00\x1d" + meta
    assert codec.decompress(packed) == b""
    # No payload at all after the meta block gives an empty document.
    assert codec.decompress(container({"version": 3, "strategies": []})) == b""


CONTAINER_ERRORS = [
    (b"", "Invalid format: Data too short"),
    (b"ZOPT\x03\x00\x00\x00", "Invalid format: Data too short"),
    (b"ZOPX\x03\x00\x00\x00\x00", "Invalid format: Invalid magic bytes"),
    (b"ZOPT\x02\xff\xff\xff\xff", "Unsupported version: 2"),
    (b"ZOPT\x04\x00\x00\x00\x00", "Unsupported version: 4"),
    (b"ZOPT\xff\x00\x00\x00\x00", "Unsupported version: 255"),
    (b"ZOPT\x03\x00\x00\x00\x02{", "Invalid format: Data too short for meta"),
    (container([]), "Deserialization failed: Expected object"),
    (container({"version": 3.0, "strategies": []}), "Deserialization failed: Missing version"),
    (container({"version": "3", "strategies": []}), "Deserialization failed: Missing version"),
    (container({"version": 3, "strategies": "path_tree"}), "Deserialization failed: Missing strategies"),
    (container({"version": 3, "strategies": ["structure"]}), "Invalid format: no strategy for Structure"),
    (container({"version": 3, "strategies": ["key_dict"]}), "Invalid format: no strategy for KeyDict"),
    (container({"version": 3, "strategies": ["num_pack"]}), "Invalid format: no strategy for NumPack"),
    (container({"version": 3, "strategies": ["Columnar"]}), "Invalid format: unknown strategy: Columnar"),
    (container({"version": 3, "strategies": ["columnar "]}), "Invalid format: unknown strategy: columnar "),
]


@pytest.mark.parametrize("data,text", CONTAINER_ERRORS, ids=[t for _, t in CONTAINER_ERRORS])
def test_container_errors(data, text):
    assert decompress_error(data) == "Decompression error: " + text


def test_container_meta_parse_errors():
    for meta in (b"", b'{"version":3,"strategies":[]} x', b'{"version":3,"strategies":[' + b"[" * 300 + b"]" * 300
                 + b"]}", b'{"version":3,"strategies":["\xff"]}'):
        text = decompress_error(container(meta))
        assert text.startswith("Decompression error: Deserialization failed: ")
        assert " at line " in text and " column " in text


def test_container_payload_frames():
    zstd = pytest.importorskip("zstandard")
    one = zstd.ZstdCompressor().compress(b"hello ")
    two = zstd.ZstdCompressor().compress(b"world")
    meta = {"version": 999, "strategies": [7, None]}
    assert codec.decompress(container(meta, one + two)) == b"hello world"
    assert decompress_error(container(meta, two[:-1])) == "Decompression error: Decompression failed: zstd: incomplete frame"
    assert decompress_error(container(meta, b"not zstd")).startswith("Decompression error: Decompression failed: zstd: ")


def test_threads_share_one_codec():
    shared = Codec()
    docs = [records(n) for n in (0, 3, 40, 400)] + [bytes(range(256)) * 50]
    expected = {(int(kind), i): shared.compress(d, kind) for kind in KINDS for i, d in enumerate(docs)}
    errors = []
    start = threading.Barrier(8)

    def work(seed):
        try:
            start.wait()
            for round_ in range(10):
                for j, kind in enumerate(KINDS):
                    i = (seed + round_ + j) % len(docs)
                    packed = shared.compress(docs[i], kind)
                    assert packed == expected[(int(kind), i)]
                    check_round_trip(docs[i], packed, shared.decompress(packed, kind), kind)
                try:
                    shared.decompress(b"ZOPT\x09\x00\x00\x00\x00", None)
                except CodecError as e:
                    assert str(e) == "Decompression error: Unsupported version: 9"
        except BaseException as e:  # noqa: BLE001 - reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


_scalars = (st.none() | st.booleans() | st.integers(-2**63, 2**64) | st.floats(allow_nan=False, allow_infinity=False)
            | st.text(max_size=20)
            | st.sampled_from(["2024-01-02", "2024-01-02 03:04:05", "2024-01-02T03:04:05", "/usr/lib/a.so",
                               "/home/user/project/src/main.py", "index.js", "1700000000", "_y"]))
_json = st.recursive(_scalars, lambda inner: st.lists(inner, max_size=6)
                     | st.dictionaries(st.sampled_from(["path", "ts", "name", "size", "_t", "_y", "k"]) | st.text(max_size=6),
                                       inner, max_size=6), max_leaves=40)
_record = st.fixed_dictionaries({
    "path": st.sampled_from(["/var/log/a.log", "/var/log/b.log", "/usr/lib/x/y.so", "/etc/hosts", "rel/p.txt"]),
    "ts": st.sampled_from(["2024-01-02 03:04:05", "2023-12-31T23:59:59", "1999-02-28"]),
    "size": st.integers(0, 10**6),
}, optional={"extra": _json})


@settings(max_examples=150, deadline=None)
@given(st.one_of(_json, st.lists(_record, min_size=1, max_size=30)), st.booleans())
def test_generated_json_round_trips_through_optimize(value, spaced):
    text = json.dumps(value, separators=(", ", ": ") if spaced else (",", ":")).encode()
    packed = codec.compress(text)
    assert_round_trip(text, packed, codec.decompress(packed))


_names = st.lists(st.sampled_from(["path_tree", "temporal", "columnar", "static_dict"]), max_size=4)
_payloads = st.one_of(
    st.binary(max_size=300),
    _json.map(lambda v: json.dumps(v).encode()),
    st.lists(st.sampled_from([b'{"_y":"columnar"', b'{"_y":"path_tree"', b'{"_t":', b'"_e":', b'[', b']', b'{', b'}',
                              b',', b':', b'"k"', b'1', b'null', b'"/usr/"', b'\x01\x05', b'\x02']), max_size=40)
    .map(b"".join),
)


@settings(max_examples=300, deadline=None)
@given(_names, _payloads)
def test_strategy_decoders_end_in_a_result_or_an_error(names, payload):
    zstd = pytest.importorskip("zstandard")
    data = container({"version": 3, "strategies": names}, zstd.ZstdCompressor().compress(payload))
    try:
        assert isinstance(codec.decompress(data), bytes)
    except CodecError as e:
        assert str(e).startswith("Decompression error: ")
