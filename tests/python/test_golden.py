"""Frozen containers: wire names, payload keys and dictionary tables must not drift."""

import pathlib

import pytest

import _zelto_codec as zc
from zelto_testing import split_container

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "golden"
GOOD = sorted(p.stem for p in (GOLDEN / "good").glob("*.zopt"))
BAD = sorted(p.stem for p in (GOLDEN / "bad").glob("*.zopt"))


def test_every_strategy_has_a_frozen_container():
    applied = set()
    for name in GOOD:
        meta, _ = split_container((GOLDEN / "good" / f"{name}.zopt").read_bytes())
        applied.update(meta["strategies"])
    assert applied == {"path_tree", "temporal", "columnar", "static_dict"}
    assert any(
        split_container((GOLDEN / "good" / f"{n}.zopt").read_bytes())[0]["strategies"]
        == ["path_tree", "temporal", "columnar", "static_dict"]
        for n in GOOD
    )


@pytest.mark.parametrize("name", GOOD)
def test_frozen_container_decompresses(name):
    codec = zc.Codec()
    packed = (GOLDEN / "good" / f"{name}.zopt").read_bytes()
    assert codec.decompress(packed) == (GOLDEN / "good" / f"{name}.expected").read_bytes()


@pytest.mark.parametrize("name", GOOD)
def test_encoder_still_writes_the_frozen_document(name):
    # Zstandard's bytes may differ between library versions; the document inside may not.
    codec = zc.Codec()
    source = (GOLDEN / "good" / f"{name}.source").read_bytes()
    frozen_meta, frozen_doc = split_container((GOLDEN / "good" / f"{name}.zopt").read_bytes())
    meta, doc = split_container(codec.compress(source))
    assert meta == frozen_meta
    assert doc == frozen_doc


@pytest.mark.parametrize("name", BAD)
def test_known_bad_container_fails_with_its_message(name):
    codec = zc.Codec()
    packed = (GOLDEN / "bad" / f"{name}.zopt").read_bytes()
    expected = (GOLDEN / "bad" / f"{name}.error").read_text().rstrip("\n")
    with pytest.raises(zc.CodecError) as info:
        codec.decompress(packed)
    assert str(info.value) == expected
