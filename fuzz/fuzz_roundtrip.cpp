// Optimize round trip of arbitrary bytes.
#include <cstdint>

#include "roundtrip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::check_roundtrip(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
