// The one name hash of the runtime's own lookups: settings keys, extension
// names, file paths and the hardware name of device property 2 all use it.
#pragma once

#include <stdint.h>

// djb2 over the text with the letters A to Z folded to lower case, each byte
// taken as a signed value (as the export table's hash takes them), modulo
// 2^32. `hash` continues a hash over an earlier text.
constexpr uint32_t foldedNameHash(const char* text, uint32_t hash = 5381) {
  if (!text) return hash;
  for (; *text; ++text) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
  }
  return hash;
}
