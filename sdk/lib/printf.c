// The printf family of modules. Debian's newlib is built without C99's
// formats (%zu, %hhd, %jd, %a print their own letters), so the SDK brings
// its own engine and the C library's printf, fprintf, snprintf, ... and
// their newlib variants (iprintf, _printf_r, ...) all land here.
//
// Conversions: d i o u x X f F e E g G a A c s p n %, C and S (the old
// names of %lc and %ls) and %m (the text of errno); flags - + space # 0 and
// ' (grouping, of which the C locale has none); width and precision, also
// as *; lengths hh h l ll j z t L q. Floating-point output is exact: a
// double is turned into its full decimal expansion and rounded there (to
// nearest, ties to even), so every digit matches what glibc prints. Null
// strings print "(null)" and null pointers "(nil)", as on Linux.
#include <errno.h>
#include <limits.h>
#include <reent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "format.h"

static void putToString(Sink* sink, const char* text, size_t length) {
  if (sink->used + 1 < sink->capacity) {
    size_t room = sink->capacity - 1 - sink->used;
    size_t n = length < room ? length : room;
    memcpy(sink->buffer + sink->used, text, n);
    sink->used += n;
  }
}

static void putToBlock(Sink* sink, const char* text, size_t length) {
  if (sink->failed) return;
  if (sink->used + length + 1 > sink->capacity) {
    size_t capacity = sink->capacity ? sink->capacity : 64;
    while (capacity < sink->used + length + 1) capacity *= 2;
    char* grown = realloc(sink->buffer, capacity);
    if (!grown) {
      sink->failed = 1;
      return;
    }
    sink->buffer = grown;
    sink->capacity = capacity;
  }
  memcpy(sink->buffer + sink->used, text, length);
  sink->used += length;
}

static void drainChunk(Sink* sink) {
  if (sink->used == 0 || sink->failed) {
    sink->used = 0;
    return;
  }
  if (sink->file) {
    if (fwrite(sink->chunk, 1, sink->used, sink->file) != sink->used) sink->failed = 1;
  } else {
    size_t done = 0;
    while (done < sink->used) {
      ssize_t n = write(sink->fd, sink->chunk + done, sink->used - done);
      if (n <= 0) {
        sink->failed = 1;
        break;
      }
      done += (size_t)n;
    }
  }
  sink->used = 0;
}

static void putToChunk(Sink* sink, const char* text, size_t length) {
  while (length > 0) {
    size_t room = CHUNK_SIZE - sink->used;
    size_t n = length < room ? length : room;
    memcpy(sink->chunk + sink->used, text, n);
    sink->used += n;
    text += n;
    length -= n;
    if (sink->used == CHUNK_SIZE) drainChunk(sink);
  }
}

// ---- The family

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Sink sink = {.put = putToString, .buffer = buffer, .capacity = size};
  int n = __ruqFormatTo(&sink, format, args);
  if (size > 0) buffer[sink.used] = 0;
  return n;
}

int vsprintf(char* buffer, const char* format, va_list args) {
  return vsnprintf(buffer, (size_t)INT_MAX + 1, format, args);
}

int vfprintf(FILE* file, const char* format, va_list args) {
  char chunk[CHUNK_SIZE];
  Sink sink = {.put = putToChunk, .file = file, .chunk = chunk};
  int n = __ruqFormatTo(&sink, format, args);
  drainChunk(&sink);
  return sink.failed ? -1 : n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int vdprintf(int fd, const char* format, va_list args) {
  char chunk[CHUNK_SIZE];
  Sink sink = {.put = putToChunk, .fd = fd, .chunk = chunk};
  int n = __ruqFormatTo(&sink, format, args);
  drainChunk(&sink);
  return sink.failed ? -1 : n;
}

int vasprintf(char** out, const char* format, va_list args) {
  Sink sink = {.put = putToBlock};
  int n = __ruqFormatTo(&sink, format, args);
  putToBlock(&sink, "", 1);
  if (n < 0 || sink.failed) {
    free(sink.buffer);
    *out = 0;
    if (sink.failed) errno = ENOMEM;
    return -1;
  }
  *out = sink.buffer;
  return n;
}

#define RUQ_VARIADIC(call) \
  va_list args;            \
  va_start(args, format);  \
  int n = call;            \
  va_end(args);            \
  return n

int snprintf(char* buffer, size_t size, const char* format, ...) { RUQ_VARIADIC(vsnprintf(buffer, size, format, args)); }
int sprintf(char* buffer, const char* format, ...) { RUQ_VARIADIC(vsprintf(buffer, format, args)); }
int fprintf(FILE* file, const char* format, ...) { RUQ_VARIADIC(vfprintf(file, format, args)); }
int printf(const char* format, ...) { RUQ_VARIADIC(vfprintf(stdout, format, args)); }
int dprintf(int fd, const char* format, ...) { RUQ_VARIADIC(vdprintf(fd, format, args)); }
int asprintf(char** out, const char* format, ...) { RUQ_VARIADIC(vasprintf(out, format, args)); }

// Newlib's other names for the same functions: the integer-only variants
// and the reentrant forms its own code and some programs call.
#define RUQ_ALIAS(name, target) __typeof__(target) name __attribute__((alias(#target)))
RUQ_ALIAS(iprintf, printf);
RUQ_ALIAS(fiprintf, fprintf);
RUQ_ALIAS(siprintf, sprintf);
RUQ_ALIAS(sniprintf, snprintf);
RUQ_ALIAS(asiprintf, asprintf);
RUQ_ALIAS(diprintf, dprintf);
RUQ_ALIAS(viprintf, vprintf);
RUQ_ALIAS(vfiprintf, vfprintf);
RUQ_ALIAS(vsiprintf, vsprintf);
RUQ_ALIAS(vsniprintf, vsnprintf);
RUQ_ALIAS(vasiprintf, vasprintf);
RUQ_ALIAS(vdiprintf, vdprintf);

int _vsnprintf_r(struct _reent* r, char* b, size_t s, const char* format, va_list args) {
  (void)r;
  return vsnprintf(b, s, format, args);
}
int _vsprintf_r(struct _reent* r, char* b, const char* format, va_list args) {
  (void)r;
  return vsprintf(b, format, args);
}
int _vfprintf_r(struct _reent* r, FILE* f, const char* format, va_list args) {
  (void)r;
  return vfprintf(f, format, args);
}
int _vprintf_r(struct _reent* r, const char* format, va_list args) {
  (void)r;
  return vfprintf(stdout, format, args);
}
int _vdprintf_r(struct _reent* r, int fd, const char* format, va_list args) {
  (void)r;
  return vdprintf(fd, format, args);
}
int _vasprintf_r(struct _reent* r, char** out, const char* format, va_list args) {
  (void)r;
  return vasprintf(out, format, args);
}
int _snprintf_r(struct _reent* r, char* b, size_t s, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vsnprintf(b, s, format, args));
}
int _sprintf_r(struct _reent* r, char* b, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vsprintf(b, format, args));
}
int _fprintf_r(struct _reent* r, FILE* f, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vfprintf(f, format, args));
}
int _printf_r(struct _reent* r, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vfprintf(stdout, format, args));
}
int _dprintf_r(struct _reent* r, int fd, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vdprintf(fd, format, args));
}
int _asprintf_r(struct _reent* r, char** out, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vasprintf(out, format, args));
}
RUQ_ALIAS(_iprintf_r, _printf_r);
RUQ_ALIAS(_fiprintf_r, _fprintf_r);
RUQ_ALIAS(_siprintf_r, _sprintf_r);
RUQ_ALIAS(_sniprintf_r, _snprintf_r);
RUQ_ALIAS(_asiprintf_r, _asprintf_r);
RUQ_ALIAS(_diprintf_r, _dprintf_r);
RUQ_ALIAS(_viprintf_r, _vprintf_r);
RUQ_ALIAS(_vfiprintf_r, _vfprintf_r);
RUQ_ALIAS(_vsiprintf_r, _vsprintf_r);
RUQ_ALIAS(_vsniprintf_r, _vsnprintf_r);
RUQ_ALIAS(_vasiprintf_r, _vasprintf_r);
RUQ_ALIAS(_vdiprintf_r, _vdprintf_r);

// The checked forms _FORTIFY_SOURCE compiles sprintf and snprintf into:
// `size` is what the compiler knows of the buffer.
void __chk_fail(void) __attribute__((noreturn));

int __vsnprintf_chk(char* buffer, size_t length, int flag, size_t size, const char* format, va_list args) {
  (void)flag;
  if (length > size) __chk_fail();
  return vsnprintf(buffer, length, format, args);
}

int __vsprintf_chk(char* buffer, int flag, size_t size, const char* format, va_list args) {
  (void)flag;
  if (size > INT_MAX) return vsprintf(buffer, format, args);
  int n = vsnprintf(buffer, size, format, args);
  if (n >= 0 && (size_t)n >= size) __chk_fail();
  return n;
}

int __snprintf_chk(char* buffer, size_t length, int flag, size_t size, const char* format, ...) {
  RUQ_VARIADIC(__vsnprintf_chk(buffer, length, flag, size, format, args));
}

int __sprintf_chk(char* buffer, int flag, size_t size, const char* format, ...) {
  RUQ_VARIADIC(__vsprintf_chk(buffer, flag, size, format, args));
}
