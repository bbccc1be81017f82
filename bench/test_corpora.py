"""Checks of the benchmark corpora: cached files stay valid, every corpus parses.

    /usr/bin/python3 -m pytest -q -p no:cacheprovider bench/test_corpora.py
"""

import hashlib
import json
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpora  # noqa: E402

# SHA-256 of the first 200 KB of each corpus. A change here means the cached files
# named after GENERATOR_VERSION no longer match what the generator writes: bump the
# version (and the digests) instead of editing a generator in place.
PINNED_200K = {
    "telemetry": "e1080936ee0d6096896d07827f805a89fc872e54888d5956f31e7fb211469302",
    "inventory": "206744e769f0651e4bca72faa13acea803c5670dc76470c0feed3e3e32f3f07b",
    "api": "26e263c69c4b5efe5d59f6435945582e4f8549579f031d090dcccdae30fec4be",
    "jsonl": "68e2fc0e35ad05a68831f05997c094ebf7827f5d1b56ec71254718f3b7dbd3eb",
    "text": "23773dcbe92df4bf28b77fc1f21374591b993b81499eb2f6fcd1a9cedc3401f0",
    "rest_pretty": "98039c4a6b294bae05aee5d3d3352631572fbdf9305203654e64cadded1cb02f",
    "app_logs": "f83badc960637947c321ef6e2e923737fe3cf2306796d0ffd399e377073cd658",
    "audit": "9df9f62f691bdc1f2db93a86660c243bbf0a238e1953f072dc3d66e892c74f04",
}


def test_every_corpus_is_pinned():
    assert sorted(PINNED_200K) == sorted(corpora.CORPORA)
    assert set(corpora.REAL_WORLD_LIKE) <= set(corpora.CORPORA)


@pytest.mark.parametrize("name", sorted(corpora.CORPORA))
def test_output_is_pinned(name):
    assert hashlib.sha256(corpora.build(name, 200_000)).hexdigest() == PINNED_200K[name]


def records(name, data):
    suffix = corpora.CORPORA[name][0]
    if suffix == ".jsonl":
        return [json.loads(line) for line in data.splitlines()]
    if suffix == ".json":
        return json.loads(data)
    return data.decode().splitlines()


@pytest.mark.parametrize("name", sorted(corpora.CORPORA))
def test_corpus_parses_and_grows_by_whole_records(name):
    small, large = corpora.build(name, 20_000), corpora.build(name, 60_000)
    assert 0 < len(small) <= 20_000 and len(small) < len(large) <= 60_000
    a, b = records(name, small), records(name, large)
    if isinstance(a, dict) and "items" in a:  # a list inside an envelope
        a, b = a["items"], b["items"]
    elif isinstance(a, dict) and "data" in a:
        a, b = a["data"], b["data"]
    # A smaller corpus is the first records of a larger one.
    if isinstance(a, dict):
        assert list(a.items()) == list(b.items())[:len(a)]
    else:
        assert a == b[:len(a)]


def test_one_record_even_when_it_exceeds_the_size():
    doc = json.loads(corpora.build("rest_pretty", 10))
    assert len(doc["data"]) == 1


@pytest.mark.parametrize("name", corpora.REAL_WORLD_LIKE)
def test_real_world_like_round_trip(name):
    zc = pytest.importorskip("_zelto_codec")
    codec = zc.Codec()
    data = corpora.build(name, 300_000)
    restored = codec.decompress(codec.compress(data))
    # Strategies may regroup members and reorder records: compare what they promise.
    import run
    assert run.check_round_trip(corpora.path_for(name, 1), data, restored) in ("exact", "same records")
