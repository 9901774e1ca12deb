// Stand-in for the formatting engines until they are built: the platform's
// vsnprintf/vsscanf with the bounded results the callers rely on.
#include <stdio.h>
#include <string.h>

#include "diag/format.h"

int formatTextNV(char* buffer, uint32_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  int n = vsnprintf(buffer, size, format, arguments);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  return uint32_t(n) >= size ? int(size - 1) : n;
}

int formatTextN(char* buffer, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = formatTextNV(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int formatText(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = vsprintf(buffer, format, arguments);
  va_end(arguments);
  return n < 0 ? 0 : n;
}

int scanText(const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = vsscanf(text, format, arguments);
  va_end(arguments);
  return n < 0 ? 0 : n;
}
