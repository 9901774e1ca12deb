// The formatting engine of the SDK's printf family, shared by its files:
// printf.c (the family and where its text goes), format.c (directives,
// arguments, integers and strings) and format_float.c (floating point).
#ifndef RUQ_SDK_FORMAT_H
#define RUQ_SDK_FORMAT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

// Where formatted text goes. `count` is every byte produced, also those a
// full buffer could not take (snprintf returns it).
typedef struct Sink Sink;
struct Sink {
  void (*put)(Sink* sink, const char* text, size_t length);
  size_t count;
  int failed;
  char* buffer;      // string sinks: the caller's buffer or the growing block
  size_t capacity;   // bytes it may hold, terminating zero included
  size_t used;
  FILE* file;        // stream sinks
  int fd;            // descriptor sinks
  char* chunk;       // stream and descriptor sinks collect text here
};

enum { CHUNK_SIZE = 128 };

static inline void emit(Sink* sink, const char* text, size_t length) {
  sink->count += length;
  if (length) sink->put(sink, text, length);
}

static inline void emitRepeated(Sink* sink, char c, int times) {
  if (times <= 0) return;
  char run[32];
  memset(run, c, sizeof run);
  while (times > 0) {
    int n = times < (int)sizeof run ? times : (int)sizeof run;
    emit(sink, run, (size_t)n);
    times -= n;
  }
}

enum {
  FLAG_LEFT = 1,
  FLAG_PLUS = 2,
  FLAG_SPACE = 4,
  FLAG_ALT = 8,
  FLAG_ZERO = 16,
};

// One converted field: prefix (sign, 0x), zeros, body, the trailing zeros
// of a fraction and a tail (an exponent), laid out in the field's width.
static inline void emitFieldTail(Sink* sink, int flags, int width, const char* prefix, int zeros,
                                 const char* body, int bodyLength, int trailingZeros, const char* tail, int tailLength) {
  int prefixLength = (int)strlen(prefix);
  long long length = (long long)prefixLength + zeros + bodyLength + trailingZeros + tailLength;
  int pad = width > length ? (int)(width - length) : 0;
  if (!(flags & FLAG_LEFT) && !(flags & FLAG_ZERO)) emitRepeated(sink, ' ', pad);
  emit(sink, prefix, (size_t)prefixLength);
  if (!(flags & FLAG_LEFT) && (flags & FLAG_ZERO)) emitRepeated(sink, '0', pad);
  emitRepeated(sink, '0', zeros);
  emit(sink, body, (size_t)bodyLength);
  emitRepeated(sink, '0', trailingZeros);
  emit(sink, tail, (size_t)tailLength);
  if (flags & FLAG_LEFT) emitRepeated(sink, ' ', pad);
}

static inline void emitField(Sink* sink, int flags, int width, const char* prefix, int zeros, const char* body,
                             int bodyLength, int trailingZeros) {
  emitFieldTail(sink, flags, width, prefix, zeros, body, bodyLength, trailingZeros, "", 0);
}

// Formats into the sink; the count of bytes, or -1 (errno set).
int __ruqFormatTo(Sink* sink, const char* format, va_list args);

// One floating-point conversion (f F e E g G a A).
void __ruqFormatFloat(Sink* sink, int flags, int width, int precision, char conversion, double value);

#endif
