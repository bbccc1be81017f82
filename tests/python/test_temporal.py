"""Temporal strategy through Codec/Optimize: generated records with dates, date-times
and epoch numbers, mixed with arbitrary JSON and path records, must come back whole."""

import json

from hypothesis import HealthCheck, given, settings, strategies as st

import _zelto_codec as zc
from zelto_testing import assert_round_trip

CODEC = zc.Codec()
SETTINGS = settings(max_examples=250, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def roundtrip(text):
    doc = text.encode("utf-8")
    packed = CODEC.compress(doc)
    return assert_round_trip(doc, packed, CODEC.decompress(packed))


def fmt_date(d):
    return f"{d.year:04d}-{d.month:02d}-{d.day:02d}"


def fmt_datetime(t, sep):
    return f"{fmt_date(t)}{sep}{t.hour:02d}:{t.minute:02d}:{t.second:02d}"


# Small pools make fields repeat, so both the plain and the packed layouts occur.
dates = st.one_of(st.dates().map(fmt_date), st.sampled_from(["2024-01-01", "2024-01-02", "1969-12-31"]))
spaced = st.one_of(
    st.datetimes().map(lambda t: fmt_datetime(t, " ")),
    st.sampled_from(["2024-01-01 10:00:00", "2024-01-01 10:00:01"]),
)
iso = st.one_of(st.datetimes().map(lambda t: fmt_datetime(t, "T")), st.sampled_from(["2024-01-01T00:00:00"]))
seconds = st.one_of(st.integers(946684801, 4102444799), st.sampled_from([1700000000, 1700000060]))
millis = st.one_of(st.integers(946684800001, 4102444799999), st.sampled_from([1700000000000]))
# Values that look temporal but are not, or that clash with a field's format.
odd = st.sampled_from(
    ["2024-02-30", "0000-00-00", "2024-01-01 23:59:60", "2024-01-01T24:00:00", "2024-13-01", "soon", "",
     True, False, 946684800, 4102444800, -5, 1.7e9, "2024-01-01", "2024-01-01 10:00:00", 1700000000]
)

json_scalar = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(2**63), max_value=2**64),
    st.floats(allow_nan=False, allow_infinity=False),
    st.text(max_size=10),
)
json_value = st.recursive(
    json_scalar,
    lambda inner: st.one_of(
        st.lists(inner, max_size=4),
        st.dictionaries(st.sampled_from(["d", "at", "t", "x", "_r", "k"]) | st.text(max_size=4), inner, max_size=4),
    ),
    max_leaves=12,
)

FIELDS = {
    "day": dates,
    "d": dates,
    "at": spaced,
    "iso": iso,
    "t": seconds,
    "ms": millis,
    "id": st.integers(0, 1000),
    "name": st.sampled_from(["a", "b", "caf\u00e9", 'q"t']),
    "_x": st.one_of(dates, st.integers()),
}


# A temporal value of any format: under a field of another format it must not be rewritten.
any_temporal = st.one_of(dates, spaced, iso, seconds, millis)

CLEAN, FORMAT_CLASH, ANY_CLASH = range(3)


def field_value(name, clashing):
    main = FIELDS[name]
    if clashing == CLEAN:
        return st.one_of(*([main] * 12), st.none())
    if clashing == FORMAT_CLASH:
        return st.one_of(*([main] * 10), any_temporal)
    return st.one_of(main, main, main, main, main, main, st.none(), odd, json_scalar)


# Built once: strategies made inside a draw are slow to set up every time.
FIELD_VALUES = {(name, c): field_value(name, c) for name in FIELDS for c in (CLEAN, FORMAT_CLASH, ANY_CLASH)}


def shaped_record(names, clashing=ANY_CLASH):
    """Records sharing one key list, with now and then another order or an extra member."""
    base = st.fixed_dictionaries({name: FIELD_VALUES[name, clashing] for name in names})
    return st.one_of(
        base,
        base,
        base,
        base,
        base.map(lambda r: dict(reversed(list(r.items())))),
        st.tuples(base, json_scalar).map(lambda p: {**p[0], "extra": p[1]}),
    )


nested_holder = st.fixed_dictionaries(
    {"d": dates, "rows": st.lists(shaped_record(["day", "t"]), max_size=4)}
)  # a record holding records is no record itself


@st.composite
def record_array(draw, names=None):
    if names is None:
        names = draw(st.lists(st.sampled_from(sorted(FIELDS)), min_size=1, max_size=5, unique=True))
    # Arrays without clashing values let the encoder apply; clashing ones test its refusals.
    mode = draw(st.sampled_from([CLEAN, CLEAN, FORMAT_CLASH, ANY_CLASH]))
    if mode < ANY_CLASH:
        return draw(st.lists(shaped_record(names, mode), min_size=6, max_size=30))
    element = st.one_of(*([shaped_record(names)] * 8), json_value, nested_holder)
    return draw(st.lists(element, max_size=20))


@st.composite
def path_records(draw):
    segments = st.sampled_from(["data", "logs", "usr", "2024", "a.txt", "b.log"])
    out = []
    for _ in range(draw(st.integers(1, 12))):
        path = "/" + "/".join(draw(st.lists(segments, min_size=1, max_size=4)))
        out.append({"path": path, "mtime": draw(spaced), "day": draw(dates), "size": draw(st.integers(0, 99))})
    return out


documents = st.one_of(
    record_array(),
    st.dictionaries(st.sampled_from(["rows", "_r", "d", "meta", "_a", "_t"]), st.one_of(record_array(), json_value), max_size=4),
    st.fixed_dictionaries({"_a": record_array()}),
    path_records(),
    st.fixed_dictionaries({"files": path_records(), "when": dates}),
    json_value,
)

layouts = st.sampled_from(
    [dict(separators=(",", ":")), dict(separators=(", ", ": ")), dict(indent=1), dict(ensure_ascii=False)]
)


@SETTINGS
@given(documents, layouts)
def test_generated_documents_come_back(value, layout):
    roundtrip(json.dumps(value, **layout))


@SETTINGS
@given(record_array(names=["id", "day", "at", "t"]), st.sampled_from(["", " ", "\n  "]))
def test_records_with_surrounding_whitespace(value, pad):
    roundtrip(pad + json.dumps(value) + pad)


def test_examples_through_codec():
    records = [
        {"id": 1, "day": "2024-01-01", "at": "2024-01-01 10:00:00"},
        {"id": 2, "day": "2024-01-02", "at": "2024-01-02 11:30:00"},
    ]
    # Shorter than its meta costs: the chain keeps the input, which must still come back.
    roundtrip(json.dumps(records, separators=(",", ":")))

    many = [{"id": i, "day": f"2024-01-{1 + i % 3:02d}", "ts": 1700000000 + i % 2} for i in range(200)]
    assert "temporal" in roundtrip(json.dumps(many))

    nested = {"meta": {"day": "2024-01-01"}, "rows": many}
    assert "temporal" in roundtrip(json.dumps(nested))


def test_documents_the_encoder_must_refuse_come_back():
    for text in [
        '[{"d":"2024-01-01"}] trailing',
        '[{"d":"2024-01-01"},{"d":true}]',
        '[{"d":"2024-02-30"}]',
        '{"d":"2024-01-01","n":1}',
        "[" * 300 + '{"d":"2024-01-01"}' + "]" * 300,
    ]:
        assert CODEC.decompress(CODEC.compress(text.encode())) == text.encode()
