"""Path-tree strategy through Codec/Optimize: round trips of path records and arbitrary JSON."""

import json
import struct

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import _zelto_codec as zc
from zelto_testing import applied, assert_round_trip

CODEC = zc.Codec()
SETTINGS = settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def roundtrip(doc):
    """Compresses, decompresses and checks the result; returns the applied strategies."""
    packed = CODEC.compress(doc)
    return assert_round_trip(doc, packed, CODEC.decompress(packed))


# Directory names drawn mostly from a small pool, so trees share prefixes and pay.
POOL = ["usr", "lib", "home", "data", "logs", "2024", "src", "My Documents", "caf\u00e9", "a\"b", "x\ty"]
segment = st.one_of(
    st.sampled_from(POOL),
    st.text(alphabet=st.characters(blacklist_characters="/\\", blacklist_categories=("Cs",)), min_size=1, max_size=8),
)


json_scalar = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(2**63), max_value=2**64),
    st.floats(allow_nan=False, allow_infinity=False),
    st.text(max_size=12),
)
json_value = st.recursive(
    json_scalar,
    lambda inner: st.one_of(
        st.lists(inner, max_size=4), st.dictionaries(st.text(max_size=6), inner, max_size=4)
    ),
    max_leaves=12,
)


def rarely(draw, one_in):
    # sampled_from leans toward its first item, integers toward their bounds.
    return draw(st.sampled_from([False] * (one_in - 1) + [True]))


@st.composite
def path_records(draw):
    """Records under a shared base directory, so the tree usually pays; now and
    then a shape the encoder must decline."""
    key = draw(st.sampled_from(["path", "file", "p", "_path"]))
    windows = draw(st.booleans())
    sep = "\\" if windows else "/"
    root = draw(st.sampled_from(["C:\\", "\\\\srv\\share\\"] if windows else ["/"]))
    base = draw(st.lists(segment, min_size=2, max_size=4))
    tails = draw(st.lists(st.lists(segment, min_size=1, max_size=3), min_size=1, max_size=6))
    records = []
    for _ in range(draw(st.integers(min_value=3, max_value=24))):
        rec = {}
        # Members before the path must not look like paths, or they become the path.
        if rarely(draw, 4):
            rec["name"] = draw(st.text(alphabet="abc. ", max_size=6))
        path = root + sep.join(base + draw(st.sampled_from(tails)))
        if rarely(draw, 10):
            path += sep
        if rarely(draw, 15):
            path = draw(st.sampled_from(["", "/", "readme", path.replace(sep, sep + sep), "/x/_e/y"]))
        rec[key] = path
        if not rarely(draw, 30):
            rec["size"] = draw(st.integers(min_value=0, max_value=10**12))
        for member, one_in in (("meta", 4), ("tags", 4), ("mtime", 4), ("note", 6), ("_e", 40)):
            if rarely(draw, one_in):
                rec[member] = draw(json_value)
        records.append(rec)
    return records


def render(value, draw):
    text = json.dumps(
        value,
        ensure_ascii=draw(st.booleans()),
        separators=draw(st.sampled_from([(",", ":"), (", ", ": "), (" ,", " : ")])),
    )
    if draw(st.booleans()):
        text = text.replace("/", "\\/")  # a solidus only occurs inside strings
    return text


@st.composite
def path_documents(draw):
    records = draw(path_records())
    shape = draw(st.sampled_from(["top", "embedded", "twice", "trailing"]))
    if shape == "top":
        doc = draw(st.sampled_from(["", " ", "\n"])) + render(records, draw) + draw(st.sampled_from(["", "\n"]))
    elif shape == "embedded":
        doc = render({"files": records, "n": draw(json_value)}, draw)
    elif shape == "twice":
        doc = render([{"a": records}, draw(json_value), {"b": {"c": records}}], draw)
    else:
        doc = render(records, draw) + draw(st.sampled_from([" 1", "[]", " x"]))
    return doc.encode("utf-8")


@SETTINGS
@given(path_documents())
def test_path_records_round_trip(doc):
    roundtrip(doc)


@SETTINGS
@given(st.builds(lambda v, d: (v, d), json_value, st.data()))
def test_arbitrary_json_round_trips(args):
    value, data = args
    doc = render(value, data.draw).encode("utf-8")
    roundtrip(doc)


def listing(n, prefix="/srv/archive/2024/logs/"):
    return [{"path": f"{prefix}{d}/file-{i}.log", "size": i * 7} for i in range(n) for d in ("a", "b")]


def test_listing_is_stored_as_tree():
    doc = json.dumps(listing(50), separators=(",", ":")).encode()
    names = roundtrip(doc)
    assert names[0] == "path_tree"


TRAILING = ' {"more": 1}'


@pytest.mark.parametrize(
    "doc",
    [
        # Records that would not come back whole leave their array as it is.
        json.dumps(listing(10) + [{"path": "/srv/archive/2024/logs/only"}]),
        json.dumps(listing(10) + [{"path": "/srv/archive/2024/logs/x", "m": {"k": 1}}]),
        json.dumps(listing(10) + [{"path": "/srv/archive/2024/logs/x", "_e": 1}]),
        json.dumps(listing(10) + [{"path": "/srv/archive/2024/logs/x", "_y": "columnar"}]),
        json.dumps(listing(10) + [{"path": "/srv/archive/2024/logs/_e", "n": 1}]),
        json.dumps(listing(10) + [{"path": "/srv//archive", "n": 1}]),
        json.dumps(listing(10) + [{"path": "", "n": 1}]),
        json.dumps(listing(10) + [{"path": "/", "n": 1}]),
        json.dumps(listing(10) + [{"path": "/" + "/".join(["d"] * 250), "n": 1}]),
        json.dumps(listing(10))[:-1] + ', {"path": "/srv/q", "n": 1, "n": 2}]',
        json.dumps(listing(10) + [{"path": "/srv/x", "o": {"_y": "path_tree"}}]),
    ],
)
def test_declined_arrays_are_kept(doc):
    packed = CODEC.compress(doc.encode())
    assert "path_tree" not in applied(packed)
    assert CODEC.decompress(packed) == doc.encode() or set(applied(packed)) - {"static_dict"}
    roundtrip(doc.encode())


def test_bytes_after_top_level_array_survive():
    doc = (json.dumps(listing(10)) + TRAILING).encode()
    packed = CODEC.compress(doc)
    assert "path_tree" in applied(packed)
    back = CODEC.decompress(packed)
    assert back.endswith(TRAILING.encode())
    roundtrip(doc)


def wide_record(i, path):
    rec = {"path": path, "size": i}
    for j in range(12):
        rec[f"m{j}"] = {"kind": "file", "owner": "root", "mode": 420 + j}
    return rec


@pytest.mark.parametrize(
    "records",
    [
        # Large inline records whose later members are similar objects: the
        # scalar must stay first for the record to read back as a record.
        [wide_record(i, f"/srv/archive/logs/f{i}.log") for i in range(6)],
        [wide_record(0, "/srv/archive/logs")] + [wide_record(i, f"/srv/archive/logs/f{i}.log") for i in range(1, 6)],
        # Dates inside payload records are rewritten by the next strategy and restored before the tree is read.
        [
            {"path": f"/srv/archive/logs/d{i % 3}/f{i}.log", "size": i, "mtime": f"2024-01-{i % 28 + 1:02d} 03:04:05"}
            for i in range(60)
        ],
        [{"path": f"/srv/archive/logs/file-number-{i}.log", "meta": {"k": i, "j": [1, 2]}, "size": i} for i in range(60)],
    ],
    ids=["wide-inline", "wide-with-children", "dates", "object-first"],
)
@pytest.mark.parametrize("embedded", [False, True])
def test_payloads_survive_the_whole_chain(records, embedded):
    doc = json.dumps({"files": records, "x": 1} if embedded else records).encode()
    assert "path_tree" in roundtrip(doc)


def claiming_path_tree(doc):
    """A container of `doc` whose meta block says the path tree was applied."""
    packed = CODEC.compress(doc)
    assert applied(packed) == []
    (length,) = struct.unpack(">I", packed[5 : 9])
    meta = b'{"version":3,"strategies":["path_tree"]}'
    return packed[:5] + struct.pack(">I", len(meta)) + meta + packed[9 + length :]


@pytest.mark.parametrize(
    "doc, message",
    [
        (b'{"_y":"path_tree"}', "Invalid format: missing _sep"),
        (b'{"_y":"path_tree","_s":"/","_r":{}}', "Invalid format: missing _path_field"),
        (b'[{"_y":"path_tree","_s":"/","_p":"p"}]', "Invalid format: missing _tree"),
        (b'{"_y":"path_tree","_s":"/","_p":"p","_r":{"":{"_e":{}}}}', "Invalid format: empty leaf node"),
        (
            b'{"a":{"_y":"path_tree","_s":"/","_p":"p","_r":{"":{"_e":[{"n":1},2]}}}}',
            "Invalid format: multi-leaf: expected object in array",
        ),
        (b'{"_y":"path_tree","_s":"/","_p":"p","_r":7}', "Deserialization failed: expected object but found int at index 0"),
        (b"   ", "Deserialization failed: EOF while parsing a value at index 3"),
    ],
)
def test_decoder_errors_reach_python(doc, message):
    with pytest.raises(zc.CodecError) as err:
        CODEC.decompress(claiming_path_tree(doc))
    assert str(err.value) == "Decompression error: " + message


def test_document_without_payload_comes_back_unchanged():
    doc = b' {"a": [1, "{\\"_y\\":\\"path_tree\\""]} '
    assert CODEC.decompress(claiming_path_tree(doc)) == doc
