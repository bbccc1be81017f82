// The Codec class: owns the strategy list and runs the work without the interpreter lock.
#include <exception>
#include <new>
#include <stdexcept>
#include <optional>
#include <utility>

#include "bindings/bindings.h"

namespace zelto::py {

namespace {

struct CodecObject {
  PyObject_HEAD
  StrategyList strategies;
};

constexpr const char* kMethodParams[] = {"data", "compression"};
constexpr Signature kNewSig = {"Codec", "__new__", nullptr, 0, 0};
constexpr Signature kCompressSig = {"Codec", "compress", kMethodParams, 2, 1};
constexpr Signature kDecompressSig = {"Codec", "decompress", kMethodParams, 2, 1};

PyTypeObject* g_type = nullptr;

PyObject* codec_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* none[1];
  if (!bind_arguments(kNewSig, args, kwargs, none)) return nullptr;
  StrategyList list;
  try {
    list = default_strategies();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (!self) return nullptr;  // `list` is released on return
  new (&reinterpret_cast<CodecObject*>(self)->strategies) StrategyList(std::move(list));
  return self;
}

void codec_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<CodecObject*>(self)->strategies.~StrategyList();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

using Operation = Result<CallOutput, CodecFailure> (*)(const StrategyList&, ByteView, CompressionKind);

// `direction` is the failure prefix of the operation ("Compression error: " ...).
PyObject* run(const Signature& sig, Operation op, const char* direction, PyObject* self, PyObject* args,
              PyObject* kwargs) {
  PyObject* slots[kMaxParams];
  if (!bind_arguments(sig, args, kwargs, slots)) return nullptr;
  PyObject* data = slots[0];
  if (!PyBytes_Check(data)) {
    raise_conversion_error("data", data, "PyBytes");
    return nullptr;
  }
  CompressionKind kind;
  if (!compression_from_arg(slots[1], kind)) return nullptr;

  char* buf = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(data, &buf, &len) < 0) return nullptr;

  // The call's arguments keep `self` and `data` alive until we return.
  Py_INCREF(self);
  const StrategyList& strategies = reinterpret_cast<CodecObject*>(self)->strategies;
  const ByteView input(buf, static_cast<size_t>(len));
  CallOutput output;
  std::string failure;
  bool failed = false;
  bool out_of_memory = false;

  // No Python API and no Python allocator from here to the end of the block.
  Py_BEGIN_ALLOW_THREADS
  try {
    auto r = op(strategies, input, kind);
    if (r.has_value()) {
      output = std::move(r).value();
    } else {
      failed = true;
      r.error().message(failure);
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::length_error&) {  // a buffer size past what the allocator can give
    out_of_memory = true;
  } catch (const std::exception& e) {
    // Nothing below throws by design; never let a stray exception unwind into the interpreter.
    failed = true;
    failure = direction;
    failure += e.what();
  }
  Py_END_ALLOW_THREADS

  PyObject* result = nullptr;
  if (out_of_memory) {
    PyErr_NoMemory();
  } else if (failed) {
    raise_codec_error(failure);
  } else if (output.size() > static_cast<size_t>(PY_SSIZE_T_MAX)) {
    PyErr_NoMemory();
  } else {
    // A fresh object that nobody else sees yet is filled in place: the output is copied
    // once, and its pages go back as they are copied.
    result = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(output.size()));
    if (result) output.drain_into(PyBytes_AsString(result));
  }
  Py_DECREF(self);
  return result;
}

PyObject* codec_compress_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return run(kCompressSig, codec_compress_output, "Compression error: ", self, args, kwargs);
}

PyObject* codec_decompress_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return run(kDecompressSig, codec_decompress_output, "Decompression error: ", self, args, kwargs);
}

PyMethodDef kMethods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(codec_compress_method)),
     METH_VARARGS | METH_KEYWORDS,
     "compress($self, data, compression=None)\n--\n\nCompress data. Defaults to Optimize if no compression specified."},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(codec_decompress_method)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress($self, data, compression=None)\n--\n\nDecompress data. Defaults to Optimize if no compression "
     "specified."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Codec()\n--\n\nUnified codec for compression and decompression.")},
    {Py_tp_new, reinterpret_cast<void*>(codec_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(codec_dealloc)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

PyType_Spec kSpec = {
    .name = "builtins.Codec",
    .basicsize = sizeof(CodecObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = kSlots,
};

}  // namespace

PyTypeObject* codec_type() {
  if (!g_type) g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec));
  return g_type;
}

}  // namespace zelto::py
