// Mode strings: the letters of an open mode and the canonical text of each.
#include <string.h>

#include "core/device.h"
#include "diag/format.h"
#include "fs/internal.h"

const char* canonicalMode(int32_t code) {
  switch (code) {
    case MODE_R: return "rb";
    case MODE_W: return "wb";
    case MODE_RPLUS: return "r+b";
    case MODE_WPLUS: return "w+b";
    case MODE_A: return "ab";
    case MODE_APLUS: return "a+b";
    default: return "";
  }
}

// The letters M, V, C and R after the first character are options of other
// systems and are dropped; a leading R is the read letter in upper case.
bool modeParse(const char* text, Mode* mode) {
  char buffer[10];
  size_t length = 0;
  for (size_t index = 0; text[index] && index < 9; index++) {
    const char c = text[index];
    if (index > 0 && (c == 'M' || c == 'V' || c == 'C' || c == 'R')) continue;
    buffer[length++] = c;
  }
  buffer[length] = 0;

  mode->text = true;
  mode->hostOnly = false;
  if (length >= 2 && (buffer[1] == 'b' || buffer[1] == 't' || buffer[1] == 'U')) {
    if (buffer[1] == 'b') mode->text = false;
    if (buffer[1] == 'U') mode->hostOnly = true;
    memmove(buffer + 1, buffer + 2, length - 1);
  }

  static const struct {
    const char* letters;
    int32_t code;
  } table[] = {{"r+", MODE_RPLUS}, {"w+", MODE_WPLUS}, {"a+", MODE_APLUS},
               {"r", MODE_R},      {"w", MODE_W},      {"a", MODE_A}};
  const char* rest = nullptr;
  for (const auto& entry : table) {
    const size_t letters = strlen(entry.letters);
    if (strncasecmp(buffer, entry.letters, letters) == 0) {
      mode->code = entry.code;
      rest = buffer + letters;
      break;
    }
  }
  if (!rest) return false;
  if (*rest == 'b' || *rest == 't') {
    if (*rest == 'b') mode->text = false;
    rest++;
  }
  if (*rest == 'U') {
    mode->hostOnly = true;
    rest++;
  }
  return *rest == 0;
}
