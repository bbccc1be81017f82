"""Columnar strategy through Codec/Optimize: generated arrays and maps of similar
objects, mixed with path records and dated records, must give back every record
and value; hostile payloads end in CodecError."""

import json
import os
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import _zelto_codec as zc
from zelto_testing import applied, assert_round_trip, optimize_container

CODEC = zc.Codec()
SETTINGS = settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def roundtrip(doc):
    packed = CODEC.compress(doc)
    return assert_round_trip(doc, packed, CODEC.decompress(packed))


# --- generated documents -------------------------------------------------------

KEYS = ["id", "name", "state", "owner", "tags", "a", "b", "a.b", "_y", "_k", "_t", "_e", "_n", "", "caf\u00e9", 'q"k']
NUMBERS = ["0", "-0", "7", "-12", "3.50", "1e5", "-2.5E-3", "12345678901234567890", "1.0", "0.000"]


@st.composite
def string_text(draw):
    s = draw(st.one_of(st.sampled_from(["active", "closed", "waiting", "", "x y"]), st.text(max_size=8),
                       st.sampled_from(["active", "closed"])))
    return json.dumps(s, ensure_ascii=draw(st.booleans()))


def scalar_text():
    return st.one_of(st.sampled_from(NUMBERS), st.integers(-(10**6), 10**6).map(str), string_text(),
                     st.sampled_from(["true", "false", "null"]))


@st.composite
def record_text(draw, depth=0, keys=("identifier", "display_name", "state", "owner", "tags")):
    """Similar objects: each of a few shared names is present or not, and now and
    then an odd one joins (a dotted or reserved name, a repeated name)."""
    names = [k for k in keys if draw(st.integers(0, 7))]
    odd = draw(st.sampled_from(KEYS))
    if draw(st.integers(0, 4)) == 0 and odd not in names:
        names.insert(draw(st.integers(0, len(names))), odd)
    if draw(st.integers(0, 60)) == 0 and names:
        names.append(names[0])
    members = []
    for name in names:
        members.append(json.dumps(name, ensure_ascii=draw(st.booleans())) + ":" + draw(value_text(name, depth + 1)))
    return "{" + ",".join(members) + "}"


@st.composite
def value_text(draw, name, depth):
    """Mostly one kind of value per name, as in real records; sometimes any kind."""
    kinds = {"identifier": 0, "display_name": 1, "state": 1, "k1": 0, "team": 1, "level": 0,
             "owner": 3, "tags": 2, "k2": 4, "alpha_value": 0, "beta_value": 1, "a": 3, "a.b": 0}
    kind = kinds.get(name, 5) if draw(st.integers(0, 40)) else 5
    if kind == 5:
        kind = draw(st.integers(0, 4 if depth < 3 else 1))
    if kind == 0:
        return draw(st.one_of(st.sampled_from(NUMBERS), st.integers(-(10**6), 10**6).map(str), st.just("null")))
    if kind == 1:
        return draw(st.one_of(string_text(), st.sampled_from(["true", "false", "null"])))
    if kind == 2:
        return "[" + ",".join(draw(st.lists(scalar_text(), max_size=3))) + "]"
    if kind == 3 and depth < 3:
        return draw(st.one_of(record_text(depth, ("team", "level")), st.sampled_from(["{}", "{ }", "null"])))
    if kind == 4 and depth < 3:
        # An array of similar objects inside a row.
        return "[" + ",".join(draw(st.lists(record_text(depth, ("k1", "team")), min_size=2, max_size=4))) + "]"
    return draw(scalar_text())


@st.composite
def path_records(draw):
    pool = ["usr", "lib", "data", "logs", "src", "python3", "site-packages"]
    rows = []
    for i in range(draw(st.integers(2, 16))):
        parts = draw(st.lists(st.sampled_from(pool), min_size=1, max_size=4))
        rows.append('{"path":"/%s","size":%d}' % ("/".join(parts), i))
    return "[" + ",".join(rows) + "]"


@st.composite
def dated_records(draw):
    days = draw(st.lists(st.sampled_from(["2024-01-01", "2024-01-02", "2023-12-31"]), min_size=2, max_size=6))
    return "[" + ",".join('{"id":%d,"day":"%s","n":"x"}' % (i, d) for i, d in enumerate(days)) + "]"


@st.composite
def documents(draw):
    shape = draw(st.integers(0, 4))
    rows = draw(st.lists(record_text(), min_size=2, max_size=14))
    if shape == 0:
        body = "[" + ",".join(rows) + "]"
    elif shape == 1:
        members = ['"r%d":%s' % (i, r) for i, r in enumerate(rows)]
        members += draw(st.lists(st.sampled_from(['"n":1', '"s":"t"', '"_e": {"a":1}', '"x":{"_t":{"a":1}}',
                                                  '"r0":1', '"r1":{"_y":1}']),
                                 max_size=2))
        body = "{" + ",".join(draw(st.permutations(members))) + "}"
    elif shape == 2:
        body = '{"data":[%s],"paths":%s,"days":%s,"pad":"%s"}' % (
            ",".join(rows), draw(path_records()), draw(dated_records()), "p" * draw(st.integers(0, 600)))
    elif shape == 3:
        body = '[%s,{"m":{%s}},1]' % (draw(path_records()), ",".join('"r%d":%s' % (i, r) for i, r in enumerate(rows)))
    else:
        body = draw(dated_records())
    if draw(st.booleans()):
        body = body.replace(",", ", ").replace(":", ": ")  # whitespace inside strings too: still a value
    tail = draw(st.sampled_from(["", "\n", "  \n", "\n[1]\n", ' {"_y":"columnar"}']))
    return (draw(st.sampled_from(["", " ", "\n"])) + body + tail).encode()


@SETTINGS
@given(documents())
def test_generated_documents_come_back(doc):
    roundtrip(doc)


@SETTINGS
@given(st.lists(record_text(keys=("alpha_value", "beta_value", "a.b", "a")), min_size=4, max_size=16))
def test_arrays_of_similar_objects_come_back(rows):
    roundtrip(("[" + ",".join(rows) + "]").encode())


# --- examples and the decisions behind them ------------------------------------

ROW = '{"alpha_long_key":%d,"beta_long_key":%d}'
ROWS = "[" + ",".join(ROW % (i, i + 1) for i in range(1, 6, 2)) + "]"


def test_examples_are_rewritten_and_come_back():
    full = ('[{"identifier":1,"status":"active","description":"first","owner":{"name":"ann"}},'
            '{"identifier":2,"status":"active","description":"second"},'
            '{"identifier":3,"status":"active","description":"third","owner":{"name":"bob"}},'
            '{"identifier":4,"status":"closed","description":"fourth","owner":null}]')
    mapped = '{"x":%s,"y":%s,"z":%s,"n":true}' % (ROW % (1, 2), ROW % (3, 4), ROW % (5, 6))
    for text in [ROWS, mapped, full]:
        packed = CODEC.compress(text.encode())
        assert "columnar" in applied(packed)
        assert CODEC.decompress(packed) == text.encode()


@pytest.mark.parametrize("text", [
    # JSON lines: later lines stay.
    ROWS + "\n" + ROWS + "\n",
    # An object that already looks like a payload.
    '{"a":%s,"b":{"_y":"columnar","_k":["a"],"_c":[[1]]}}' % ROWS,
    # Rows the decoder could not rebuild as they were.
    '[{"a.b":1,"cc":2},{"a":{"b":2},"cc":3},{"a.b":3,"cc":4},{"a.b":4,"cc":5}]',
    '[{"k":1,"k":2},{"k":3,"k":4},{"k":5,"k":6}]',
    '[{"m":{"k":1},"n":1},{"m":5,"n":2},{"m":{"k":1},"n":3},{"m":{"k":1},"n":4}]',
    '[{"m":{},"n":1},{"m":{},"n":2},{"m":{},"n":3},{"m":{"k":1},"n":4}]',
    '[{"n":1,"_y":"path_tree"},{"n":2,"_y":"path_tree"},{"_y":"columnar","n":3},{"n":4,"_y":"x"}]',
    '{"x":%s,"y":%s,"z":%s,"_k":["zz"],"_c":[[1]]}' % (ROW % (1, 2), ROW % (3, 4), ROW % (5, 6)),
    # A name held by a row and by a member that stays as it is.
    '{"x":5,"x":%s,"y":%s,"z":%s}' % (ROW % (1, 2), ROW % (3, 4), ROW % (5, 6)),
    # Another strategy's first member must stay first.
    '{"_t":{"a":1},"x":%s,"y":%s,"z":%s}' % (ROW % (1, 2), ROW % (3, 4), ROW % (5, 6)),
    "[" * 300 + ROWS + "]" * 300,
    '{"a":' * 300 + ROWS + "}" * 300,
])
def test_documents_that_needed_care_come_back(text):
    roundtrip(text.encode())


def test_json_lines_keep_every_line_exactly():
    text = (ROWS + "\n" + '{"other":[1,2]}\n').encode()
    packed = CODEC.compress(text)
    assert "columnar" in applied(packed)
    back = CODEC.decompress(packed)
    assert back.endswith(b'\n{"other":[1,2]}\n')


@pytest.mark.parametrize("doc,message", [
    (b'{"_y":"columnar","_k":["c"],"_d":{"c":["red"]},"_c":[[0,5]]}',
     "Decompression failed: dict index 5 out of range (dict size: 1)"),
    (b'{"_y":"columnar","_k":["a","b"],"_c":[[1]]}', "Invalid format: keys count (2) != cols count (1)"),
    (b'{"_y":"columnar","_k":["a"]}', "Invalid format: missing keys or cols"),
    (b'{"_y":"columnar","_n":["r"],"_k":["a"]}', "Invalid format: missing names, keys, or cols"),
    (b'{"_y":"columnar","_k":["a"],"_a":[[-1]],"_c":[[1]]}', "Decompression failed: invalid digit found in string"),
    (b'{"_y":"columnar","_k":["d"],"_c":[{"_td":"d","_b":1,"_d":[0]}]}',
     "Decompression failed: Deserialization failed: expected array but found object at index 0"),
    (b"  ", "Deserialization failed: EOF while parsing a value at index 2"),
])
def test_bad_payloads_raise(doc, message):
    with pytest.raises(zc.CodecError) as e:
        CODEC.decompress(optimize_container(["columnar"], doc))
    assert str(e.value) == "Decompression error: " + message


def test_nested_payloads_are_rebuilt_by_later_passes():
    inner = b'{"_y":"columnar","_k":["a"],"_c":[[1,2]]}'
    doc = b'{"d":{"_y":"columnar","_k":["l"],"_c":[[' + inner + b"]]}}"
    assert CODEC.decompress(optimize_container(["columnar"], doc)) == b'{"d":[{"l":[{"a":1},{"a":2}]}]}'


# --- memory --------------------------------------------------------------------

_COMPRESS_UNDER_LIMIT = textwrap.dedent(
    """
    import resource, sys
    limit = int(sys.argv[1]) << 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import _zelto_codec as zc
    from zelto_testing import applied
    data = sys.stdin.buffer.read()
    codec = zc.Codec()
    packed = codec.compress(data)
    print(",".join(applied(packed)), codec.decompress(packed) == data)
    """
)


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="sanitizer runtime reserves the address space")
@pytest.mark.parametrize("small_first", [True, False])
def test_array_memory_follows_the_rows_in_either_order(small_first):
    # A small first row once made every column reserve room for as many rows
    # as the input could hold rows of that size: gigabytes for these 1.2 MB.
    wide = ["{" + ",".join('"key_%d":%d' % (k, (r * k) % 97) for k in range(500)) + "}" for r in range(200)]
    rows = ['{"id":0}'] + wide if small_first else wide + ['{"id":0}']
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    done = subprocess.run([sys.executable, "-c", _COMPRESS_UNDER_LIMIT, "512"],
                          input=("[" + ",".join(rows) + "]").encode(), env=env, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    names, same = done.stdout.decode().split()
    assert "columnar" in names.split(",") and same == "True"
