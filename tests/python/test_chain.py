"""The whole Optimize chain: what one strategy's encoder accepts must be read back
by its own decoder and by the decoders undone before it, however deep the document
nests and whatever look-alikes of the payload openings it holds."""

import pytest

import _zelto_codec as zc
from zelto_testing import applied

CODEC = zc.Codec()

# Compact, in the order each decoder writes them back, so that a document that
# comes back whole comes back byte for byte.
FILES = (
    '[{"path":"/data/logs/a.txt","size":1},{"path":"/data/logs/b.txt","size":2},'
    '{"path":"/data/logs/c.txt","size":3},{"path":"/data/logs/d.txt","size":4}]'
)
ROWS = "[" + ",".join('{"alpha_long_key":%d,"beta_long_key":%d}' % (i, i) for i in range(6)) + "]"
EVENTS = "[" + ",".join(['{"at":"2024-01-01 10:00:00"}'] * 6) + "]"


def arrays(n, inner):
    return "[" * n + inner + "]" * n


def empty_arrays(n):
    return arrays(n, "")


# Depth, as the walks count it: arrays and objects around a value, the
# document's first value at 0. Each builder puts the deepest array or object
# its strategy accepts at the limit when `extra` is 0, and one level deeper at 1.
DEPTH_LIMITS = {
    # An array of path records that stays in place is walked by the path-tree
    # decoder to its bottom: the deepest of it must lie at 511.
    "path_tree": lambda extra: '{"x":%s,"y":%s}'
    % (FILES, arrays(389 + extra, '[{"path":"/a","n":%s}]' % empty_arrays(120))),
    # The columnar scans walk to 255; what they skip with the reader's limit
    # below that (here the elements of an array of flat objects, then an object
    # beginning with "_y") reaches 455, and the columnar decoder walks it all.
    "columnar": lambda extra: "[%s,%s]"
    % (ROWS, arrays(253 + extra, '[{"a":1},{"a":2,"o":{"_y":1,"v":%s}}]' % empty_arrays(199))),
    # The temporal decoder skips its "_a" value with the reader's limit.
    "temporal": lambda extra: arrays(198 + extra, EVENTS),
}


@pytest.mark.parametrize("strategy", sorted(DEPTH_LIMITS))
def test_deepest_document_each_encoder_accepts_comes_back(strategy):
    at_limit = DEPTH_LIMITS[strategy](0).encode()
    packed = CODEC.compress(at_limit)
    assert strategy in applied(packed)
    assert CODEC.decompress(packed) == at_limit

    deeper = DEPTH_LIMITS[strategy](1).encode()
    packed = CODEC.compress(deeper)
    assert strategy not in applied(packed)
    assert CODEC.decompress(packed) == deeper


# A caller's object that is no payload, and how it comes back once the temporal
# decoder has written the document in compact form.
LOOK_ALIKES = [
    pytest.param('{"_y" :"path_tree","_s":"/","_p":"p","_r":{"":{"x":{"n":1}}}}',
                 '{"_y":"path_tree","_s":"/","_p":"p","_r":{"":{"x":{"n":1}}}}', id="path_tree space before colon"),
    pytest.param('{"_y": "path_tree","_s":"/"}', '{"_y":"path_tree","_s":"/"}', id="path_tree space after colon"),
    pytest.param('{ "_y":"path_tree"}', '{"_y":"path_tree"}', id="path_tree space after brace"),
    pytest.param('{"\\u005fy":"path_tree"}', '{"_y":"path_tree"}', id="path_tree escaped key"),
    pytest.param('{"_y":"path\\u005ftree","_r":{"":{"x":{"n":1}}}}', '{"_y":"path\\u005ftree","_r":{"":{"x":{"n":1}}}}',
                 id="path_tree escaped value"),
    pytest.param('{"_y" :"columnar","_k":["a"],"_c":[[1,2]]}', '{"_y":"columnar","_k":["a"],"_c":[[1,2]]}',
                 id="columnar space before colon"),
    pytest.param('{ "_y":"columnar","_k":["a"],"_c":[[1,2]]}', '{"_y":"columnar","_k":["a"],"_c":[[1,2]]}',
                 id="columnar space after brace"),
    pytest.param('{"\\u005fy":"columnar","_k":["a"],"_c":[[1,2]]}', '{"_y":"columnar","_k":["a"],"_c":[[1,2]]}',
                 id="columnar escaped key"),
    pytest.param('{"_y":"c\\u006flumnar","_k":["a"],"_c":[[1,2]]}', '{"_y":"c\\u006flumnar","_k":["a"],"_c":[[1,2]]}',
                 id="columnar escaped value"),
]


def as_member(o):
    return o


def in_rows(o):
    # Rows the columnar map form would take but for the look-alike, which a
    # rebuilt row would write compactly, "_y" first.
    return "{" + ",".join('"r%d":{"identifier":%d,"status":"active","o":%s}' % (i, i, o) for i in range(8)) + "}"


@pytest.mark.parametrize("place", [as_member, in_rows], ids=lambda f: f.__name__)
@pytest.mark.parametrize("look_alike, compact", LOOK_ALIKES)
def test_look_alikes_of_payload_openings_come_back(look_alike, compact, place):
    doc = '{"files":%s,"events":%s,"o":%s}' % (FILES, EVENTS, place(look_alike))
    packed = CODEC.compress(doc.encode())
    assert "temporal" in applied(packed)
    assert CODEC.decompress(packed) == ('{"files":%s,"events":%s,"o":%s}' % (FILES, EVENTS, place(compact))).encode()
