// Every C99 conversion and length modifier of the printf family, as one
// table of calls. The module and a Linux program built from the same table
// with the system's C library write one line per call; the test compares
// them line for line. Values fit the types of both builds (32-bit ARM).
#ifndef LIBC_FORMATS_H
#define LIBC_FORMATS_H

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <wchar.h>

typedef void (*FormatsEmit)(const char* line);

static int formatsIndex;

// Called through a pointer, so that the compiler cannot work out a result
// itself instead of calling the library.
static int (*volatile formatsPrint)(char*, size_t, const char*, ...) = snprintf;

// One call: "formats: <index> [<text>] <result>"; long texts in pieces of
// 200 characters ("formats: <index>.<piece> [...]"), which any console
// line holds.
static void formatsReport(FormatsEmit emit, const char* text, int result) {
  char line[300];
  size_t length = strlen(text);
  if (length <= 200) {
    snprintf(line, sizeof line, "formats: %d [%s] %d", formatsIndex++, text, result);
    emit(line);
    return;
  }
  for (size_t start = 0, piece = 0; start < length; start += 200, piece++) {
    snprintf(line, sizeof line, "formats: %d.%zu [%.200s]", formatsIndex, piece, text + start);
    emit(line);
  }
  snprintf(line, sizeof line, "formats: %d %d", formatsIndex++, result);
  emit(line);
}

#define CASE(...)                                          \
  do {                                                     \
    char text[1200];                                       \
    int result = formatsPrint(text, sizeof text, __VA_ARGS__); \
    formatsReport(emit, text, result);                     \
  } while (0)

static void formatsRun(FormatsEmit emit) {
  // Signed integers and their lengths.
  CASE("%d %i %+d % d %05d %-5d| %.3d %.0d| %5.3d %*d %-*d|", -42, 42, 5, 5, -42, 42, 7, 0, -7, 6, 42, -6, 42);
  CASE("%hhd %hhi %hd %hi", 300, -129, 70000, -32769);
  CASE("%ld %li %ld", -123456789L, LONG_MAX, LONG_MIN);
  CASE("%lld %lli %lld", LLONG_MIN, LLONG_MAX, -1234567890123LL);
  CASE("%jd %ji %jd", INTMAX_MAX, INTMAX_MIN, (intmax_t)-5);
  CASE("%zd %zi %td %ti", (ssize_t)-5, (ssize_t)123456, (ptrdiff_t)-77, (ptrdiff_t)PTRDIFF_MAX);
  CASE("%qd %Ld", -77LL, 88LL);
  CASE("%+.0d|% .0d|%+05d|% 05d|%-+6d|", 0, 0, 12, 12, 12);
  // Unsigned conversions and their lengths.
  CASE("%u %o %x %X", 4000000000u, 8u, 255u, 0xABCDEFu);
  CASE("%#o %#o %#.3o %#x %#x %#X %#.5x %08.3x %#08x", 0u, 8u, 8u, 0u, 255u, 255u, 255u, 255u, 255u);
  CASE("%hhu %hho %hhx %hhX", 257u, 511u, 0x1FFu, 0xABu);
  CASE("%hu %ho %hx %hX", 65537u, 65535u, 0x12345u, 0xBEEFu);
  CASE("%lu %lo %lx %lX", 4000000000UL, ULONG_MAX, 0xDEADBEEFUL, 0xCAFEUL);
  CASE("%llu %llo %llx %llX", ULLONG_MAX, 01234567012345670ULL, 0x123456789abcdefULL, 0xFEDCBA9876543210ULL);
  CASE("%ju %jo %jx %jX", UINTMAX_MAX, (uintmax_t)64, (uintmax_t)0xABC, (uintmax_t)0xDEF);
  CASE("%zu %zo %zx %zX", (size_t)4000000000u, sizeof(int), (size_t)0xFFFF, (size_t)0xABCD);
  CASE("%tu %to %tx %tX", (ptrdiff_t)1000, (ptrdiff_t)8, (ptrdiff_t)255, (ptrdiff_t)4095);
  CASE("%.0u|%.0x|%5.0o|%-8.4X|%+u|% x", 0u, 0u, 0u, 0x1Fu, 3u, 3u);
  // Floating point: fixed, exponent, shortest and hexadecimal forms.
  CASE("%f %F %f %f %F", 3.14159, -2.5, -0.0, 1e-7, 1234567.0);
  CASE("%.0f %.0f %.0f %.0f %.1f %.1f %.2f", 0.5, 1.5, 2.5, -3.5, 0.25, 0.35, 1.005);
  CASE("%.20f %.30f", 0.1, 1.0 / 3);
  CASE("%f", 1e300);
  CASE("%.3f %.1080f", 5e-324, 5e-324);
  CASE("%#.0f %#.0e %#g %#.3g %#x", 3.0, 3.0, 1.0, 100.0, 0u);
  CASE("%e %E %e %.0e %.1e %e %e", 0.0, 1e-10, 1234.5, 12345.0, 0.05, DBL_MAX, DBL_MIN);
  CASE("%e %.10e %.3E %+e % e", 5e-324, 1.0 / 7, 9.9995, 1.0, 2.0);
  CASE("%g %g %g %g %g %g %g", 0.0001, 0.00001, 1e6, 1e5, 123456789.0, 100.0, 0.0);
  CASE("%G %.3g %.10g %.17g %g %.0g %.1g", 1e-20, 3.14159, 1.0 / 3, 0.1, -0.0, 25.0, 0.95);
  CASE("%g %g %.15g %g", 999999.5, 9999995.0, 1e15, 1e-5);
  CASE("%a %a %a %a %A %a", 1.0, 0.1, -2.5, 0.0, 255.5, -0.0);
  CASE("%.2a %.0a %.0a %.1a %.13a %.15a", 1.999, 1.5, 1.0, 1.96875, 0.1, 1.0);
  CASE("%a %a %a %A", 5e-324, DBL_MIN, DBL_MAX, 1e-310);
  CASE("%#a %#.0a %+a % a %010a %-12a|", 1.0, 2.0, 1.0, 1.0, 1.0, 1.0);
  CASE("%f %F %e %E %g %G %a %A", INFINITY, -INFINITY, NAN, -NAN, INFINITY, NAN, -INFINITY, NAN);
  CASE("%08f|%-8f|%+f|%08.2f|%8e", INFINITY, NAN, INFINITY, -1.5, NAN);
  CASE("%Lf %Le %Lg %La %LE", 2.5L, 1e10L, 0.0001L, 1.0L, 12345.678L);
  CASE("%lf %le %lg %la", 1.25, 1.25, 1.25, 1.25);
  CASE("%10.4f|%-10.2e|%+.3e|% f|%010.3f|%*.*f|", 3.14159, 2.5, 1234.5678, 1.0, -3.5, 12, 2, 9.999);
  CASE("%.0f %.0f %f %.2e", 1e22, 123456789012345678.0, 0.000001, 1e100);
  // Characters, strings and pointers.
  CASE("%c%c %5c|%-3c|", 'o', 'k', 'x', 'y');
  CASE("%s %.3s|%10s|%-10s|%.0s|%*.*s|", "hello", "abcdef", "right", "left", "gone", 6, 2, "xyz");
  CASE("%lc %ls %.2ls %5ls|%-5lc|", (wint_t)'A', L"wide", L"wide", L"ab", (wint_t)'z');
  CASE("%p %10p|%-10p| %p", (void*)0x1234, (void*)0xbeef, (void*)0x1, (void*)0);
  CASE("100%% %c", 'e');
  // Numbered arguments (POSIX), taken in any order and more than once,
  // widths and precisions among them.
  CASE("%2$s %1$d %2$s|%3$*4$.*5$f|%1$hhd %6$lld %7$c %8$a %9$p", 300, "two", 3.14159, 10, 2, -5LL, 'q', 0.5,
       (void*)0x10);
  CASE("%3$s-%2$s-%1$s %4$zu %5$jd", "c", "b", "a", (size_t)7, (intmax_t)-8);
  // What glibc also takes: grouping in the C locale (none), %C and %S.
  CASE("%'d %'.2f %C %S", 1234567, 1234.5, (wint_t)'c', L"S");
  // What %n stores, at every length.
  {
    signed char hh = 0;
    short h = 0;
    int plain = 0;
    long l = 0;
    long long ll = 0;
    intmax_t j = 0;
    size_t z = 0;
    ptrdiff_t t = 0;
    char text[64];
    int result = formatsPrint(text, sizeof text, "a%hhnbb%hnccc%ndddd%lne%llnf%jng%znh%tn", &hh, &h, &plain, &l, &ll,
                          &j, &z, &t);
    char line[128];
    snprintf(line, sizeof line, "%s %d %d %d %ld %lld %lld %lu %ld", text, hh, h, plain, l, ll, (long long)j,
             (unsigned long)z, (long)t);
    formatsReport(emit, line, result);
  }
  // The bounded forms: the result is the whole length, the text is cut.
  {
    char small[6] = "XXXXX";
    int result = formatsPrint(small, sizeof small, "%d-%s", 123456, "tail");
    formatsReport(emit, small, result);
    char none[2] = "Q";
    result = formatsPrint(none, 0, "%s", "nothing stored");
    formatsReport(emit, none, result);
    char one[1] = {'Z'};
    result = formatsPrint(one, sizeof one, "abc");
    formatsReport(emit, one[0] == 0 ? "terminated" : "not terminated", result);
  }
  // Long fields: width and precision far past any internal buffer.
  {
    static char wide[8000];
    int result = formatsPrint(wide, sizeof wide, "%3000d|%-2000.1500f|", 7, 0.5);
    char line[96];
    snprintf(line, sizeof line, "%zu %.5s %.5s %c", strlen(wide), wide + 2995, wide + 3001, wide[strlen(wide) - 2]);
    formatsReport(emit, line, result);
    // Precisions past what the engine keeps as text, left and right in
    // their fields: the zeros come before the exponent, the padding outside.
    result = formatsPrint(wide, sizeof wide, "%-1500.1200e|%1500.1200e|%-1500.1300a|%01500.1300A|", 1.5, -2.5,
                          1.5, 3.0);
    formatsReport(emit, wide, result);
    result = formatsPrint(wide, sizeof wide, "%-2500.1600f|%+02500.1600f|", 1e300, 0.125);
    formatsReport(emit, wide, result);
  }
}

#undef CASE

#endif
