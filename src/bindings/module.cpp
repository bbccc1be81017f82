// Module entry point: CodecError, Compression and Codec, in that order, listed in __all__.
#include "bindings/bindings.h"

namespace zelto::py {

namespace {

// Made on first use by codec_error_type and kept for the life of the process.
PyObject* g_codec_error = nullptr;
// Set before any work, so a failed import also blocks later attempts in the same process.
bool g_initialized = false;

// A size of 0 gives the module no per-module state; the types and the exception live in
// process-wide pointers instead.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_zelto_codec",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Appends `name` to __all__ (creating the list if needed), then sets the attribute.
bool add(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    // Only a missing __all__ is tolerated; any other lookup error is passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyModule_AddObjectRef(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      return false;
    }
  }
  PyObject* n = PyUnicode_FromString(name);
  const int rc = n ? PyList_Append(all, n) : -1;
  Py_XDECREF(n);
  // PyModule_AddObjectRef takes its own reference, so the local one to the list is dropped on both
  // the found and the created path.
  Py_DECREF(all);
  if (rc < 0) return false;
  return PyModule_AddObjectRef(module, name, value) == 0;
}

// Reports a failed type build as RuntimeError, with the underlying error as its cause.
void wrap_type_error(const char* class_name) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // The fetched triple is owned here; normalizing turns the value into an exception instance that
  // can become the cause.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyObject* err = PyObject_CallFunction(PyExc_RuntimeError, "s",
                                        (std::string("An error occurred while initializing class ") + class_name).c_str());
  // If the RuntimeError cannot be built, the error from building it stays set and the original is
  // discarded.
  if (!err) {
    Py_XDECREF(value);
    return;
  }
  if (value) PyException_SetCause(err, value);  // steals `value`
  // Raises the built instance itself, so its cause and message reach the caller unchanged.
  PyErr_SetObject(PyExc_RuntimeError, err);
  Py_DECREF(err);
}

bool add_type(PyObject* module, const char* name, PyTypeObject* (*get)()) {
  PyTypeObject* tp = get();
  if (!tp) {
    wrap_type_error(name);
    return false;
  }
  return add(module, name, reinterpret_cast<PyObject*>(tp));
}

// The call order fixes the order in __all__: CodecError, Compression, Codec; the first failure
// stops the rest.
bool init_module(PyObject* module) {
  PyObject* err = codec_error_type();
  if (!err || !add(module, "CodecError", err)) return false;
  if (!add_type(module, "Compression", compression_type)) return false;
  return add_type(module, "Codec", codec_type);
}

}  // namespace

PyObject* codec_error_type() {
  if (!g_codec_error) {
    g_codec_error = PyErr_NewExceptionWithDoc("zelto_codec.CodecError", nullptr, PyExc_Exception, nullptr);
  }
  return g_codec_error;
}

void raise_codec_error(const std::string& text) {
  PyObject* type = codec_error_type();
  if (!type) return;
  // Library messages may quote input bytes that are not UTF-8.
  PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!msg) return;
  PyErr_SetObject(type, msg);
  Py_DECREF(msg);
}

PyObject* create_module() {
  if (g_initialized) {
    PyErr_SetString(PyExc_ImportError, "_zelto_codec can only be initialized once per process");
    return nullptr;
  }
  g_initialized = true;
  PyObject* module = PyModule_Create(&kModule);
  if (!module) return nullptr;
  if (!init_module(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace zelto::py

// The entry point's name must match the "_zelto_codec" given in kModule for the interpreter to
// find it.
PyMODINIT_FUNC PyInit__zelto_codec(void) { return zelto::py::create_module(); }
