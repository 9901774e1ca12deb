// The SDK's snprintf beside newlib's own formatting engine (_svfprintf_r,
// which Debian's newlib builds without C99's formats) in one module and one
// run: the same calls, microseconds per call for each. Built again with
// NEWLIB_ONLY or SDK_ONLY, the module shows what each engine adds to a
// module's size (sizes.py).
#include <reent.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

#ifndef CALLS
#define CALLS 20000
#endif

int _svfprintf_r(struct _reent* reent, FILE* file, const char* format, va_list args);

// snprintf as newlib itself builds it: a string stream in front of its engine.
__attribute__((unused)) static int newlibSnprintf(char* buffer, size_t size, const char* format, ...) {
  FILE stream;
  memset(&stream, 0, sizeof stream);
  stream._flags = __SWR | __SSTR;
  stream._bf._base = stream._p = (unsigned char*)buffer;
  stream._bf._size = stream._w = size > 0 ? (int)size - 1 : 0;
  stream._file = -1;
  va_list args;
  va_start(args, format);
  int n = _svfprintf_r(_REENT, &stream, format, args);
  va_end(args);
  if (size > 0) *stream._p = 0;
  return n;
}

typedef int (*Formatter)(char*, size_t, const char*, ...);

// One format over varied values; the checksum of the text keeps the calls
// from being dropped and shows that both engines wrote the same text.
static volatile unsigned checksum;

static unsigned hashed(const char* text, unsigned length) {
  unsigned h = length;
  for (const char* p = text; *p; p++) h = h * 31 + (unsigned char)*p;
  return h;
}

static double timeCalls(Formatter format, int kind) {
  char buffer[128];
  unsigned sum = 0;
  int64_t start = ruqTimerGetMs();
  for (int i = 0; i < CALLS; i++) {
    switch (kind) {
      case 0: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%d", i * 7919 - 100000)); break;
      case 1: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%08x %s", (unsigned)i * 2654435761u, "name")); break;
      case 2: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%lld", (long long)i * 1000000007LL)); break;
      case 3: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%.2f", i * 0.37 - 300.0)); break;
      case 4: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%f", i * 1234.5678)); break;
      case 5: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%e", i * 1.1e-7 + 1e-300)); break;
      default: sum += hashed(buffer, (unsigned)format(buffer, sizeof buffer, "%g", i * 3.3e10)); break;
    }
  }
  int64_t ms = ruqTimerGetMs() - start;
  checksum += sum;
  return (double)ms * 1000.0 / CALLS;
}

int main(void) {
  static const char* const names[] = {"%d", "%08x %s", "%lld", "%.2f", "%f (large)", "%e", "%g"};
  printf("snprintf, microseconds per call over %d calls (SDK engine / newlib engine)\n", CALLS);
  for (int kind = 0; kind < 7; kind++) {
#if defined(NEWLIB_ONLY)
    printf("  %-12s newlib %8.2f\n", names[kind], timeCalls(newlibSnprintf, kind));
#elif defined(SDK_ONLY)
    printf("  %-12s sdk %8.2f\n", names[kind], timeCalls(snprintf, kind));
#else
    double sdk = timeCalls(snprintf, kind);
    unsigned sdkSum = checksum;
    double newlib = timeCalls(newlibSnprintf, kind);
    unsigned newlibSum = checksum - sdkSum;
    checksum = 0;
    printf("  %-12s sdk %8.2f  newlib %8.2f  %s\n", names[kind], sdk, newlib,
           sdkSum == newlibSum ? "same text" : "TEXT DIFFERS");
#endif
  }
  return 0;
}
