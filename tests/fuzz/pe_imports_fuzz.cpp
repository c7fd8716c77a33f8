// Fuzzes the import-table parser with arbitrary bytes: it must answer names or a text, and
// never read outside the input (AddressSanitizer watches every access).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/pe_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ulvara::MemoryBytes bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  auto names = ulvara::read_pe_import_names(bytes);
  if (!names && names.error().text.empty()) __builtin_trap();
  return 0;
}
