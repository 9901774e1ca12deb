// The engines behind formatText*/scanText, for callers that keep their own
// stream (and for the tests). Both work on one TextStream and keep no other
// state, so they may run on any thread.
#pragma once

#include <stdarg.h>
#include <stdint.h>

enum TextStreamMode : int32_t {
  STREAM_UNBOUNDED = 1,  // output with no limit, or input from a NUL-terminated text
  STREAM_BOUNDED = 2,    // output that drops every byte once `limit` bytes are stored
};

struct TextStream {
  uint8_t* cursor;   // output: where the next byte goes; input: the next byte of the text (never written)
  uint32_t limit;    // bounded output: the buffer size in bytes
  uint32_t count;    // output: bytes stored so far, the terminator included once stored
  int32_t mode;      // TextStreamMode
  int32_t pushback;  // input: one byte given back to the text, or -1
};

// One integer conversion is described by these bits.
enum FormatFlag : uint32_t {
  FORMAT_ZERO = 0x01,       // '0'
  FORMAT_SIGNED = 0x02,     // d, i
  FORMAT_PLUS = 0x04,       // '+'
  FORMAT_SPACE = 0x08,      // ' '
  FORMAT_LEFT = 0x10,       // '-'
  FORMAT_ALTERNATE = 0x20,  // '#'
  FORMAT_UPPER = 0x40,      // X
};

// Writes the text of `format` and a terminating NUL into the stream; returns
// the bytes stored for it, the NUL not counted (in a bounded stream that ran
// full the result is one less than what was stored). Lengths 'h', 'l' and
// 'w' take an int, so %ld wants an int32_t in both builds; only ll, L and
// I64 take a 64-bit value.
int formatEngine(TextStream* stream, const char* format, va_list arguments);

// `value` is read as signed 64-bit when FORMAT_SIGNED is set, else unsigned.
// Width and precision are -1 when not given.
void formatInteger(TextStream* stream, uint64_t value, int radix, int32_t width, int32_t precision,
                   uint32_t flags);

// Reads the stream's text as `format` says, each assigning conversion
// storing through the next pointer argument; returns the fields assigned
// (never negative).
int scanEngine(TextStream* stream, const char* format, va_list arguments);
