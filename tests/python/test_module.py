"""The module's Python surface: names, argument binding, conversions and Compression."""

import pytest

import _zelto_codec as zc
from _zelto_codec import Codec, CodecError, Compression

MEMBERS = [("Gzip", 0), ("Brotli", 1), ("Deflate", 2), ("Optimize", 3)]


def test_module_contents():
    assert zc.__all__ == ["CodecError", "Compression", "Codec"]
    assert zc.__doc__ == ""
    assert issubclass(CodecError, Exception)
    assert CodecError.__module__ == "zelto_codec"
    assert CodecError.__name__ == "CodecError"
    assert CodecError.__doc__ is None
    assert Codec.__module__ == "builtins" and Compression.__module__ == "builtins"
    assert Codec.__doc__ == "Unified codec for compression and decompression."
    assert Codec.__text_signature__ == "()"
    for name, verb in (("compress", "Compress"), ("decompress", "Decompress")):
        method = getattr(Codec, name)
        assert method.__doc__ == verb + " data. Defaults to Optimize if no compression specified."
        assert method.__text_signature__ == "($self, data, compression=None)"


def test_second_initialisation_fails():
    import importlib.machinery
    import importlib.util

    spec = importlib.util.spec_from_file_location("_zelto_codec", zc.__file__)
    with pytest.raises(ImportError):
        importlib.util.module_from_spec(spec)


@pytest.mark.parametrize("cls", [Codec, Compression])
def test_classes_are_closed(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.new_attribute = 1


def test_instances_have_no_dict():
    codec = Codec()
    for obj in (codec, Compression.Gzip):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(AttributeError):
            obj.anything = 1
        with pytest.raises(TypeError):
            __import__("weakref").ref(obj)


CALLS = [
    (lambda c: c.compress(), "Codec.compress() missing 1 required positional argument: 'data'"),
    (lambda c: c.decompress(), "Codec.decompress() missing 1 required positional argument: 'data'"),
    (lambda c: c.compress(compression=Compression.Gzip),
     "Codec.compress() missing 1 required positional argument: 'data'"),
    (lambda c: c.compress(b"a", Compression.Gzip, 1),
     "Codec.compress() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda c: c.decompress(b"a", None, None, None),
     "Codec.decompress() takes from 1 to 2 positional arguments but 4 were given"),
    (lambda c: c.compress(b"x", data=b"y"), "Codec.compress() got multiple values for argument 'data'"),
    (lambda c: c.compress(b"x", None, compression=None),
     "Codec.compress() got multiple values for argument 'compression'"),
    (lambda c: c.decompress(b"x", level=3), "Codec.decompress() got an unexpected keyword argument 'level'"),
    # An unknown keyword fails at once, before the missing argument is noticed.
    (lambda c: c.compress(Data=b"x"), "Codec.compress() got an unexpected keyword argument 'Data'"),
    (lambda c: Codec(1), "Codec.__new__() takes 0 positional arguments but 1 was given"),
    (lambda c: Codec(1, 2), "Codec.__new__() takes 0 positional arguments but 2 were given"),
    (lambda c: Codec(x=1), "Codec.__new__() got an unexpected keyword argument 'x'"),
    (lambda c: c.compress(bytearray(b"x")),
     "argument 'data': 'bytearray' object cannot be converted to 'PyBytes'"),
    (lambda c: c.compress(memoryview(b"x")),
     "argument 'data': 'memoryview' object cannot be converted to 'PyBytes'"),
    (lambda c: c.decompress("x"), "argument 'data': 'str' object cannot be converted to 'PyBytes'"),
    (lambda c: c.compress(None), "argument 'data': 'NoneType' object cannot be converted to 'PyBytes'"),
    (lambda c: c.compress(b"x", 0), "argument 'compression': 'int' object cannot be converted to 'Compression'"),
    (lambda c: c.compress(b"x", "Gzip"),
     "argument 'compression': 'str' object cannot be converted to 'Compression'"),
    (lambda c: c.compress(b"x", Compression),
     "argument 'compression': 'type' object cannot be converted to 'Compression'"),
    # The data argument is converted first.
    (lambda c: c.compress(1, 0), "argument 'data': 'int' object cannot be converted to 'PyBytes'"),
]


@pytest.mark.parametrize("call,text", CALLS, ids=[t for _, t in CALLS])
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as info:
        call(Codec())
    assert str(info.value) == text


def test_qualified_type_name_in_conversion_error():
    class Outer:
        class Inner:
            pass

    with pytest.raises(TypeError, match=r"^argument 'data': 'test_qualified_type_name_in_conversion_error"
                                        r"\.<locals>\.Outer\.Inner' object"):
        Codec().compress(Outer.Inner())


def test_keyword_binding_and_default_kind():
    codec = Codec()
    optimized = codec.compress(b"x", Compression.Optimize)
    assert codec.compress(b"x") == optimized
    assert codec.compress(b"x", None) == optimized
    assert codec.compress(data=b"x") == optimized
    assert codec.compress(compression=None, data=b"x") == optimized
    gz = codec.compress(data=b"x", compression=Compression.Gzip)
    assert gz == codec.compress(b"x", Compression.Gzip)
    assert codec.decompress(compression=Compression.Gzip, data=gz) == b"x"


def test_bytes_subclass_is_accepted():
    class Sub(bytes):
        pass

    codec = Codec()
    assert codec.decompress(codec.compress(Sub(b"payload"), Compression.Deflate), Compression.Deflate) == b"payload"


@pytest.mark.parametrize("name,value", MEMBERS)
def test_members(name, value):
    member = getattr(Compression, name)
    assert member is getattr(Compression, name)
    assert int(member) == value
    assert repr(member) == str(member) == "Compression." + name
    assert member == value and not (member != value)
    assert member != value + 1
    assert bool(member)
    assert type(member) is Compression


def test_equality():
    C = Compression
    assert C.Gzip == 0 and C.Optimize == 3
    assert not (C.Brotli != 1)
    assert C.Brotli == True  # noqa: E712  (bools are ints)
    assert C.Gzip == False  # noqa: E712
    assert C.Gzip == C.Gzip and C.Gzip != C.Brotli
    assert not (C.Deflate == 2.0)
    assert not (C.Deflate == "Deflate")
    assert not (C.Deflate == None)  # noqa: E711
    assert not (C.Gzip == 2**64) and C.Gzip != 2**64
    assert 3 == C.Optimize  # reflected

    class Index:
        def __index__(self):
            return 2

    assert C.Deflate == Index()


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_no_ordering(op):
    with pytest.raises(TypeError):
        eval("a " + op + " b", {"a": Compression.Gzip, "b": Compression.Brotli})
    with pytest.raises(TypeError):
        eval("a " + op + " b", {"a": Compression.Gzip, "b": 1})


def test_no_hash_no_constructor_no_index():
    with pytest.raises(TypeError):
        hash(Compression.Gzip)
    with pytest.raises(TypeError):
        {Compression.Gzip}
    with pytest.raises(TypeError) as info:
        Compression()
    assert str(info.value) == "No constructor defined for Compression"
    with pytest.raises(TypeError):
        Compression(0)
    with pytest.raises(TypeError):
        [1, 2, 3][Compression.Brotli]


def test_codec_error_carries_one_text():
    with pytest.raises(CodecError) as info:
        Codec().decompress(b"garbage", Compression.Gzip)
    text = info.value.args[0]
    assert info.value.args == (text,) and str(info.value) == text
    assert text.startswith("Decompression error: gzip decompression failed: ")
