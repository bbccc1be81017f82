// The Compression enumeration: four immutable members stored on an immutable type.
#include <array>
#include <climits>

#include "bindings/bindings.h"

namespace zelto::py {

namespace {

// `value` is the member's index into kMemberNames and kMemberReprs, and is cast straight to
// CompressionKind when a member is passed as an argument.
struct CompressionObject {
  PyObject_HEAD
  uint8_t value;
};

// The position of a name fixes its member's value: Gzip is 0 and Optimize is 3, so
// int(Compression.Optimize) gives 3.
constexpr std::array<const char*, 4> kMemberNames = {"Gzip", "Brotli", "Deflate", "Optimize"};
constexpr std::array<const char*, 4> kMemberReprs = {"Compression.Gzip", "Compression.Brotli",
                                                     "Compression.Deflate", "Compression.Optimize"};

// Set once by compression_type; the comparison reads it to recognise another member.
PyTypeObject* g_type = nullptr;

uint8_t value_of(PyObject* self) { return reinterpret_cast<CompressionObject*>(self)->value; }

// The constructor always raises, so the four members made in make_type are the only instances.
PyObject* compression_new(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined for Compression");
  return nullptr;
}

// Each instance of a heap type holds a reference to its type, released here after the memory is
// freed.
void compression_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* compression_repr(PyObject* self) { return PyUnicode_FromString(kMemberReprs[value_of(self)]); }

PyObject* compression_int(PyObject* self) { return PyLong_FromLong(value_of(self)); }

PyObject* answer(int op, bool equal) {
  if (op == Py_EQ) return PyBool_FromLong(equal);
  if (op == Py_NE) return PyBool_FromLong(!equal);
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* compression_richcompare(PyObject* self, PyObject* other, int op) {
  // Only == and != get an answer; the ordering operators fall to NotImplemented inside answer, and
  // any other op code is refused before that.
  if (op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
  const long long mine = value_of(self);
  // Ints, bools and objects with __index__ compare by value: Compression.Brotli == 1 and
  // Compression.Brotli == True are both true.
  if (PyObject_TypeCheck(other, g_type)) return answer(op, mine == value_of(other));
  // Ints (bool included) and anything with an index conversion compare by value.
  if (!PyIndex_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* index = PyNumber_Index(other);
  if (!index) {
    // A failing __index__ is swallowed so the comparison falls back to NotImplemented rather than
    // raising.
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  int overflow = 0;
  const long long theirs = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // A value past long long, such as 2**70, cannot match 0 to 3, so it also yields NotImplemented.
  if (overflow || (theirs == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  return answer(op, mine == theirs);
}

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(compression_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(compression_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(compression_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compression_richcompare)},
    {Py_nb_int, reinterpret_cast<void*>(compression_int)},
    {0, nullptr},
};

PyType_Spec kSpec = {
    .name = "builtins.Compression",
    .basicsize = sizeof(CompressionObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = kSlots,
};

// Creates the type, then stores one freshly allocated member per name as a class attribute; on any
// failure the half-built type is released and null returned.
PyTypeObject* make_type() {
  PyObject* type = PyType_FromSpec(&kSpec);
  if (!type) return nullptr;
  auto* tp = reinterpret_cast<PyTypeObject*>(type);
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  for (size_t i = 0; i < kMemberNames.size(); ++i) {
    PyObject* member = alloc(tp, 0);
    if (!member) {
      Py_DECREF(type);
      return nullptr;
    }
    reinterpret_cast<CompressionObject*>(member)->value = static_cast<uint8_t>(i);
    // The type is immutable to callers; the generic setter stores into its dict
    // directly, as type.__setattr__ would before its immutability check.
    PyObject* name = PyUnicode_InternFromString(kMemberNames[i]);
    int rc = name ? PyObject_GenericSetAttr(type, name, member) : -1;
    Py_XDECREF(name);
    // The type's dict now holds the member, so the local reference is dropped.
    Py_DECREF(member);
    if (rc < 0) {
      Py_DECREF(type);
      return nullptr;
    }
  }
  // Attribute caches for the type are invalidated after writing into its dict directly.
  PyType_Modified(tp);
  return tp;
}

}  // namespace

PyTypeObject* compression_type() {
  // After a failed build g_type stays null, so the next call tries again.
  if (!g_type) g_type = make_type();
  return g_type;
}

bool compression_from_arg(PyObject* obj, CompressionKind& kind) {
  // An empty slot or None both mean Optimize: compress(b"x") and compress(b"x", None) behave
  // alike.
  if (!obj || obj == Py_None) {
    kind = CompressionKind::Optimize;
    return true;
  }
  PyTypeObject* tp = compression_type();
  if (!tp) return false;
  if (!PyObject_TypeCheck(obj, tp)) {
    raise_conversion_error("compression", obj, "Compression");
    return false;
  }
  kind = static_cast<CompressionKind>(value_of(obj));
  return true;
}

}  // namespace zelto::py
