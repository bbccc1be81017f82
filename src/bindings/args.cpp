// Argument matching for Codec() and its methods, with the interpreter's usual TypeError texts.
#include <string>
#include <string_view>

#include "bindings/bindings.h"

namespace zelto::py {

namespace {

// Builds the "owner.name()" prefix every TypeError text starts with, e.g. "Codec.compress()" from
// kCompressSig.
std::string full_name(const Signature& sig) {
  std::string s = sig.owner;
  s += '.';
  s += sig.name;
  s += "()";
  return s;
}

// Always returns false, so callers can end with `return type_error(...)` and report failure in one
// step.
bool type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

bool too_many(const Signature& sig, Py_ssize_t given) {
  std::string s = full_name(sig);
  // For compress (required 1, nparams 2) three positionals give "Codec.compress() takes from 1 to
  // 2 positional arguments but 3 were given"; for __new__ (0, 0) one gives "takes 0 positional
  // arguments but 1 was given".
  if (sig.required != sig.nparams) {
    s += " takes from " + std::to_string(sig.required) + " to " + std::to_string(sig.nparams);
  } else {
    s += " takes " + std::to_string(sig.nparams);
  }
  s += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
  return type_error(s);
}

}  // namespace

bool bind_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots) {
  // Every slot starts empty so the keyword pass can spot a duplicate and the final pass can spot a
  // missing value by a null pointer.
  for (size_t i = 0; i < sig.nparams; ++i) slots[i] = nullptr;

  // A null tuple counts as no positionals; a negative size means the size lookup failed with its
  // error already set.
  const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (nargs < 0) return false;
  if (static_cast<size_t>(nargs) > sig.nparams) return too_many(sig, nargs);
  // PyTuple_GetItem hands out borrowed references, which stay valid only while the caller's
  // argument tuple lives.
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GetItem(args, i);

  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      Py_ssize_t len = 0;
      // A key that is not a str, or one whose UTF-8 form cannot be made, yields null; PyErr_Clear
      // drops any conversion error so only the TypeError is raised.
      const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
      if (!k) {
        PyErr_Clear();
        return type_error(full_name(sig) + " keywords must be strings");
      }
      const std::string_view kv(k, static_cast<size_t>(len));
      size_t i = 0;
      while (i < sig.nparams && kv != sig.params[i]) ++i;
      if (i == sig.nparams) {
        return type_error(full_name(sig) + " got an unexpected keyword argument '" + std::string(kv) + "'");
      }
      // A name already filled by a positional lands here, e.g. compress(b"x", data=b"y").
      if (slots[i]) return type_error(full_name(sig) + " got multiple values for argument '" + std::string(kv) + "'");
      slots[i] = value;
    }
  }

  std::string missing;
  size_t count = 0;
  // Only the first `required` parameters are checked; compress(compression=None) gives "missing 1
  // required positional argument: 'data'".
  for (size_t i = 0; i < sig.required; ++i) {
    if (slots[i]) continue;
    if (count++) missing += ", ";
    missing += '\'';
    missing += sig.params[i];
    missing += '\'';
  }
  if (count) {
    return type_error(full_name(sig) + " missing " + std::to_string(count) + " required positional " +
                      (count == 1 ? "argument" : "arguments") + ": " + missing);
  }
  return true;
}

void raise_conversion_error(const char* param, PyObject* obj, const char* target) {
  PyTypeObject* tp = Py_TYPE(obj);
  PyObject* qual = PyType_GetQualName(tp);
  // If the qualified name cannot be fetched, that lookup's error stays set instead of the
  // TypeError.
  if (!qual) return;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", param, qual, target);
  Py_DECREF(qual);
}

}  // namespace zelto::py
