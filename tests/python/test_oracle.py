"""The round-trip check as the Python tests load it: verdicts and reasons cross ctypes intact.
Its full table of cases is in tests/cpp/oracle."""

import pytest

from zelto_testing import compare_round_trip


@pytest.mark.parametrize("original, restored, strategies, same", [
    (b'[{"a":1.50}]', b'[{"a":1.5}]', ["columnar"], False),
    (b'[{"a":1},{"a":2}]', b'[{"a":2},{"a":1}]', ["path_tree"], True),
    (b'[{"a":1},{"a":2}]', b'[{"a":2},{"a":1}]', ["temporal", "static_dict"], False),
    (b'{"\\u0041":"\\/"}\n', b'{"A":"/"}', ["temporal"], True),
    (b"[1]\x00tail", b"[1]\x00tail", [], True),
    (b"[1]\x00tail", b"[1]\x00tall", [], False),
])
def test_verdicts(original, restored, strategies, same):
    verdict, reason = compare_round_trip(original, restored, strategies)
    assert verdict == same
    assert bool(reason) != same


def test_reason_and_names():
    _, reason = compare_round_trip(b'{"v":1.50}', b'{"v":1.5}', ["columnar"])
    assert reason.startswith("first values differ") and "1.50" in reason
    with pytest.raises(ValueError):
        compare_round_trip(b"[]", b"[]", ["structure"])
