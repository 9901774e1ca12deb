// The host's own formatted output and input engines. Bounded forms report
// what they stored, never what would have been needed.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Unbounded: the caller guarantees room. Characters stored, NUL not counted.
int formatText(char* buffer, const char* format, ...);
// At most `size` bytes stored, NUL included; -1 when `size` is 0.
int formatTextN(char* buffer, uint32_t size, const char* format, ...);
int formatTextNV(char* buffer, uint32_t size, const char* format, va_list arguments);

// Copies at most size - 1 characters of `source` (null copies as "") and
// ends the copy; 1 when the source was cut to fit, else 0.
int textCopy(char* destination, const char* source, size_t size);
// Fields assigned, never negative.
int scanText(const char* text, const char* format, ...);
