// Shared between the module's translation units; not part of the C++ library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bindings/python.h"
#include "compressors/dispatch.h"

namespace zelto::py {

// The exception class, made on first use and kept for the life of the process.
PyObject* codec_error_type();
// Both type objects are made on first use and kept for the life of the process.
PyTypeObject* compression_type();
PyTypeObject* codec_type();

// Raises CodecError with `text` as its single argument.
void raise_codec_error(const std::string& text);

// How a callable names itself and its parameters in TypeError texts.
struct Signature {
  const char* owner;  // "Codec"
  const char* name;   // "__new__", "compress", "decompress"
  const char* const* params;
  size_t nparams;
  size_t required;
};

inline constexpr size_t kMaxParams = 2;

// Matches positional and keyword arguments to `sig`; `slots` receives borrowed
// references (nullptr for an empty slot). Returns false with TypeError set.
bool bind_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots);

// TypeError "argument '<param>': '<type>' object cannot be converted to '<target>'".
void raise_conversion_error(const char* param, PyObject* obj, const char* target);

// The kind of an empty slot, None or a Compression member; false with TypeError set otherwise.
bool compression_from_arg(PyObject* obj, CompressionKind& kind);

}  // namespace zelto::py
