// The host's own formatted output and input engines. Bounded forms report
// what they stored, never what would have been needed.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// Unbounded: the caller guarantees room. Characters stored, NUL not counted.
int formatText(char* buffer, const char* format, ...);
// At most `size` bytes stored, NUL included; -1 when `size` is 0.
int formatTextN(char* buffer, uint32_t size, const char* format, ...);
int formatTextNV(char* buffer, uint32_t size, const char* format, va_list arguments);
// Fields assigned, never negative.
int scanText(const char* text, const char* format, ...);
