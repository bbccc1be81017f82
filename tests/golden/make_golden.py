#!/usr/bin/env python3
"""Writes the frozen Optimize containers of this folder.

Run once when the wire format changes on purpose (never to make a failing golden
test pass): PYTHONPATH=build/python /usr/bin/python3 tests/golden/make_golden.py

good/NAME.zopt      a container made by this library from good/NAME.source
good/NAME.expected  what decompressing it gives
bad/NAME.zopt       a container that must fail
bad/NAME.error      the exact CodecError text it must fail with
"""

import json
import pathlib
import struct

import zstandard

import _zelto_codec as zc

HERE = pathlib.Path(__file__).resolve().parent


def container(strategies, document: bytes, meta: bytes | None = None) -> bytes:
    if meta is None:
        meta = json.dumps({"version": 3, "strategies": strategies}, separators=(",", ":")).encode()
    frame = zstandard.ZstdCompressor(level=3).compress(document) if document else b""
    return b"ZOPT\x03" + struct.pack(">I", len(meta)) + meta + frame


def records(n, make):
    return ("[" + ",".join(make(i) for i in range(n)) + "]").encode()


GOOD = {
    # Unix paths sharing deep prefixes, no dates: the path tree.
    "path_tree": records(
        40, lambda i: '{"path":"/srv/data/logs/app%d/part-%04d.log","size":%d,"mode":420}' % (i % 3, i, i * 977)
    ),
    # Flat dated records: the temporal strategy.
    "temporal": records(
        30,
        lambda i: '{"at":"2024-01-%02d %02d:%02d:00","day":"2024-02-%02d","n":%d}'
        % (1 + i % 28, i % 24, (i * 7) % 60, 1 + i % 5, i),
    ),
    # Similar objects with repeating values: columnar with dictionaries and absent cells.
    "columnar": records(
        50,
        lambda i: '{"id":%d,"color":"%s","qty":%d%s}'
        % (i, ["red", "green", "blue"][i % 3], i % 4, ',"note":"x%d"' % i if i % 5 == 0 else ""),
    ),
    # An object of objects (map form) nested in a document.
    "columnar_map": (
        '{"accounts":{'
        + ",".join('"acct%03d":{"owner":"user%d","tier":"%s","limit":%d}' % (i, i, ["gold", "basic"][i % 2], 1000 * (i % 3)) for i in range(40))
        + '},"generated":"report"}'
    ).encode(),
    # Strings full of well-known fragments: the static dictionary only.
    "static_dict": b'{"name":"null","file":"index.js","kind":"application/json","dir":"node_modules"}',
    # Everything at once: path records, then dated similar records, then strings.
    "all_four": (
        '{"files":['
        + ",".join('{"path":"/var/log/app%d/run-%03d.log","size":%d}' % (i % 3, i, i * 31) for i in range(40))
        + '],"items":['
        + ",".join(
            '{"sku":"A%03d","color":"%s","qty":%d,"day":"2024-05-%02d"}' % (i, ["red", "blue"][i % 2], i % 5, 1 + i % 3)
            for i in range(40)
        )
        + "]}"
    ).encode(),
    # Not JSON: nothing applies, but it is still a container.
    "passthrough": b"plain text, not JSON \x00\x01\xff",
}

BAD = {
    "data_too_short": b"ZOPT\x03\x00\x00",
    "invalid_magic": b"ZOPX\x03\x00\x00\x00\x00",
    "unsupported_version_2": b"ZOPT\x02\x00\x00\x00\x00",
    "meta_longer_than_data": b"ZOPT\x03\x00\x00\x00\x10{}",
    "meta_not_object": container(None, b"", meta=b"[]"),
    "meta_missing_version": container(None, b"", meta=b'{"strategies":[]}'),
    "meta_version_float": container(None, b"", meta=b'{"version":3.0,"strategies":[]}'),
    "meta_missing_strategies": container(None, b"", meta=b'{"version":3,"strategies":"path_tree"}'),
    "unknown_strategy": container(["Columnar"], b"{}"),
    "no_strategy_for_key_dict": container(["key_dict"], b"{}"),
    "zstd_incomplete_frame": container([], b"x" * 200)[:-3],
    "path_tree_missing_sep": container(["path_tree"], b'{"_y":"path_tree"}'),
    "columnar_missing_keys_or_cols": container(["columnar"], b'{"_y":"columnar"}'),
    "columnar_keys_cols_mismatch": container(["columnar"], b'{"_y":"columnar","_k":["a","b"],"_c":[[1,2]]}'),
    "columnar_dict_index_out_of_range": container(
        ["columnar"], b'{"_y":"columnar","_k":["c"],"_d":{"c":["red","blue"]},"_c":[[0,1,2]]}'
    ),
    "static_dict_truncated_token": container(["static_dict"], b'["\x05'),
    "static_dict_unknown_token": container(["static_dict"], b'["\x14\x00"]'),
    "meta_number_overflow": container(None, b"", meta=b'{"version":1e999,"strategies":[]}'),
    "meta_byte_order_mark": container(None, b"", meta=b'\xef\xbb\xbf{"version":3,"strategies":[]}'),
    "too_many_strategies": container(["static_dict"] * 17, b'["x"]'),
}


def main():
    codec = zc.Codec()
    for sub in ("good", "bad"):
        (HERE / sub).mkdir(exist_ok=True)
        for old in (HERE / sub).iterdir():
            old.unlink()
    for name, source in GOOD.items():
        packed = codec.compress(source)
        (HERE / "good" / f"{name}.source").write_bytes(source)
        (HERE / "good" / f"{name}.zopt").write_bytes(packed)
        (HERE / "good" / f"{name}.expected").write_bytes(codec.decompress(packed))
        meta_len = struct.unpack(">I", packed[5:9])[0]
        print(f"good/{name}: {len(source)} -> {len(packed)} bytes, {packed[9:9 + meta_len].decode()}")
    for name, packed in BAD.items():
        try:
            codec.decompress(packed)
        except zc.CodecError as e:
            (HERE / "bad" / f"{name}.zopt").write_bytes(packed)
            (HERE / "bad" / f"{name}.error").write_text(str(e) + "\n")
            print(f"bad/{name}: {e}")
        else:
            raise SystemExit(f"bad/{name} decompressed without an error")


if __name__ == "__main__":
    main()
