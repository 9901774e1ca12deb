// The scanf family over a table of inputs: every C99 conversion and length
// modifier, widths, suppression, scan sets, %n, and the failures (nothing
// to read, text that is no number). Each call writes one line with its
// result and what it stored, through the same emitter as formats.h.
#ifndef LIBC_SCANS_H
#define LIBC_SCANS_H

#include "formats.h"

#include <stdlib.h>

// Runs fixed input strings through sscanf, formats the stored values back into text and hands them
// to the caller's emitter. The call goes through a volatile pointer, so the compiler must load it
// at run time and cannot treat the call as a known sscanf to check or fold. Blocks keep their own
// targets and share just the text buffer and result. The line number comes from the counter in
// formats.h, so adding, removing or reordering a report shifts the numbers after it. The last
// block uses fscanf on a real stream instead.
static int (*volatile scansRead)(const char*, const char*, ...) = sscanf;

static void scansReport(FormatsEmit emit, int result, const char* stored) {
  char line[300];
  snprintf(line, sizeof line, "scans: %d %d [%s]", formatsIndex++, result, stored);
  emit(line);
}

static void scansRun(FormatsEmit emit) {
  char text[200];
  int result;
  {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    // %i picks the base from the prefix: 0x1F gives 31, 017 gives 15 and -0x10 gives -16.
    result = scansRead("-42 0x1F 017 +9 -0x10", "%d %i %i %i %i", &a, &b, &c, &d, &e);
    snprintf(text, sizeof text, "%d %d %d %d %d", a, b, c, d, e);
    scansReport(emit, result, text);
  }
  {
    signed char hh = 0;
    unsigned char uhh = 0;
    short h = 0;
    unsigned short uh = 0;
    // The values lie outside their types, so the line shows how the library narrows them; keeping
    // the low bits gives 44, 255, 4464 and 1.
    result = scansRead("300 -1 70000 65537", "%hhd %hhu %hd %hu", &hh, &uhh, &h, &uh);
    snprintf(text, sizeof text, "%d %u %d %u", hh, uhh, h, uh);
    scansReport(emit, result, text);
  }
  {
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    // These are the limits of 32-bit and 64-bit integers, where one digit handled wrongly would
    // overflow.
    result = scansRead("-2147483648 4294967295 -9223372036854775808 18446744073709551615", "%ld %lu %lld %llu", &l,
                       &ul, &ll, &ull);
    snprintf(text, sizeof text, "%ld %lu %lld %llu", l, ul, ll, ull);
    scansReport(emit, result, text);
  }
  {
    intmax_t j = 0;
    uintmax_t uj = 0;
    ssize_t z = 0;
    size_t uz = 0;
    ptrdiff_t t = 0;
    ptrdiff_t ut = 0;
    long long q = 0;
    result = scansRead("-77 88 -99 4000000000 -5 6 -7", "%jd %ju %zd %zu %td %tu %qd", &j, &uj, &z, &uz, &t, &ut, &q);
    snprintf(text, sizeof text, "%jd %ju %zd %zu %td %td %lld", j, uj, z, uz, t, ut, q);
    scansReport(emit, result, text);
  }
  {
    int big = 0, small = 0;
    unsigned negative = 0;
    result = scansRead("99999999999 -99999999999 -1", "%d %d %u", &big, &small, &negative);
    snprintf(text, sizeof text, "%d %d %u", big, small, negative);
    scansReport(emit, result, text);
  }
  {
    unsigned o = 0, x = 0, X = 0, bare = 9;
    void* p = 0;
    // The last input has a hex prefix but no digit after it. Because bare starts at 9, the output
    // tells a stored 0 from an untouched variable.
    result = scansRead("777 ff 0XAb 0x1234 0xz", "%o %x %X %p %x", &o, &x, &X, &p, &bare);
    snprintf(text, sizeof text, "%o %x %X %lx %u", o, x, X, (unsigned long)(uintptr_t)p, bare);
    scansReport(emit, result, text);
  }
  {
    float f = 0, e = 0, g = 0;
    double lf = 0, a = 0, inf = 0, nan = 0, big = 0;
    result = scansRead("3.5 -2.25e3 1e-5 0x1.8p1 0x.Cp-2 INFINITY nan 1e400", "%f %lf %e %la %g %lf %lf %Lf", &f,
                       &lf, &e, &a, &g, &inf, &nan, (long double*)&big);
    // %a prints the exact binary value, so a rounding error in the last bit shows. NaN is reduced
    // to a flag because its printed form can vary.
    snprintf(text, sizeof text, "%a %a %a %a %a %f %d %f", f, lf, e, a, g, inf, isnan(nan) != 0, big);
    scansReport(emit, result, text);
  }
  {
    double a = 0, b = 0, c = 0;
    // The width cuts the first number: %4lf takes "3.14", the next conversion reads "159" and the
    // third gets .5, so "-0" stays unread.
    result = scansRead("3.14159 .5 -0", "%4lf %lf %lf", &a, &b, &c);
    snprintf(text, sizeof text, "%g %g %g", a, b, c);
    scansReport(emit, result, text);
  }
  {
    int a = 0, b = 0, c = 0;
    // The widths split 12345 into 123 and 45. The suppressed %*d then uses up the 6 without being
    // counted, so the last %d meets the end of input: the result is 2 and c stays 0.
    result = scansRead("12345 6", "%3d%2d %*d%d", &a, &b, &c);
    snprintf(text, sizeof text, "%d %d %d", a, b, c);
    scansReport(emit, result, text);
  }
  {
    char c1 = 0, c2 = 0, three[4] = {0}, word[16] = {0}, cut[8] = {0};
    // %3c adds no terminator; the zeroed fourth byte of three ends the string. %5s does add one
    // and stops after "world".
    result = scansRead("ab xyz hello worldwide", "%c%c %3c %s %5s", &c1, &c2, three, word, cut);
    snprintf(text, sizeof text, "%c%c|%s|%s|%s", c1, c2, three, word, cut);
    scansReport(emit, result, text);
  }
  {
    char set[16] = {0}, rest[16] = {0}, bracket[8] = {0};
    int n = 0;
    // A bracket placed first in a set, or right after ^, is a member and does not close it, and a
    // final dash is literal. The parts are "abc", "xyz", a count of 7 and "]x-"; %n and the
    // suppressed set add nothing to the result, which is 3.
    result = scansRead("abcxyz,tail]x-", "%[a-c]%[^,],%n%*[^]]%[]x-]", set, rest, &n, bracket);
    snprintf(text, sizeof text, "%s|%s|%d|%s", set, rest, n, bracket);
    scansReport(emit, result, text);
  }
  {
    signed char hh = 0;
    short h = 0;
    int plain = 0;
    long l = 0;
    long long ll = 0;
    intmax_t j = 0;
    size_t z = 0;
    ptrdiff_t t = 0;
    int value = 0;
    // %n stores the characters consumed so far, here 1, 4, 8 and then 10 for each later one. The
    // result is 1, since just the %d counts.
    result = scansRead("a bb ccc 7", "a%hhn bb%hn ccc%n %d%ln%lln%jn%zn%tn", &hh, &h, &plain, &value, &l, &ll, &j, &z, &t);
    snprintf(text, sizeof text, "%d %d %d %d %ld %lld %jd %zu %td", hh, h, plain, value, l, ll, j, z, t);
    scansReport(emit, result, text);
  }
  {
    int a = 0, b = 0;
    result = scansRead("5%6", "%d%%%d", &a, &b);
    snprintf(text, sizeof text, "%d %d", a, b);
    scansReport(emit, result, text);
  }
  {
    wchar_t c = 0, word[8] = {0};
    result = scansRead("A wide", "%lc %ls", &c, word);
    snprintf(text, sizeof text, "%lc %ls", (wint_t)c, word);
    scansReport(emit, result, text);
  }
  // Edges of the number forms: where octal stops, a bare 0x, signs,
  // underflow and the smallest subnormal, special values.
  {
    int a = 0, b = 0, c = 0, d = 0;
    unsigned x = 7, y = 0;
    // Octal stops before the 8, so "08" fills both a and b, with 0 and 8. Everything then moves
    // along by one: x reads +7 and y meets the bare 0x, leaving 12 unread. As y starts at 0, the
    // result shows whether that conversion counted.
    result = scansRead("08 0 -0 +7 0x 12", "%i%i %i %i %x %x", &a, &b, &c, &d, &x, &y);
    snprintf(text, sizeof text, "%d %d %d %d %u %u", a, b, c, d, x, y);
    scansReport(emit, result, text);
  }
  {
    double a = 1, b = 1, c = 0, d = 0, e = 0;
    // The first two targets start at 1, so an underflow stored as 0 differs from no store at all.
    result = scansRead("1e-400 0x1p-1074 -inf +NaN 1e5x", "%lf %la %lf %lf %lf", &a, &b, &c, &d, &e);
    snprintf(text, sizeof text, "%g %a %f %d %g", a, b, c, isnan(d) != 0, e);
    scansReport(emit, result, text);
  }
  {
    char line[32] = {0}, first[8] = {0}, abc[8] = {0};
    int n = 0, m = 0;
    // The leading blank in the format skips two spaces, which %n still counts: n is 2 + 11 = 13.
    // After "next" is split into "n" and a discarded "ext", %3[abc] stops at "aaa" and m is 22.
    result = scansRead("  a line here\nnext aaabbbc", " %[^\n]%n %1s%*[^ ] %3[abc]%n", line, &n, first, abc, &m);
    snprintf(text, sizeof text, "%s|%d|%s|%s|%d", line, n, first, abc, m);
    scansReport(emit, result, text);
  }
  {
    int a = 0, b = 0;
    char c = 0;
    scansReport(emit, scansRead("1", "%d %d", &a, &b), "input ends after one");
    scansReport(emit, scansRead(" -5 %", "%d %%", &a), "percent after blanks");
    scansReport(emit, scansRead("x y", "x%cy", &c), "%c takes a blank");
    snprintf(text, sizeof text, "%d [%c]", a, c);
    // No scan belongs to this line; the 0 is a filler, and the text shows what the calls above
    // stored.
    scansReport(emit, 0, text);
  }
  // Failures: nothing to read, a literal that does not match, no number.
  // (A number that does not finish, "1e+", glibc reads as 1 where C asks
  // for a matching failure; the module's own checks cover that one.)
  {
    int a = 7, b = 7;
    double f = 7;
    char word[8] = "unset";
    // Input that ends before any conversion returns EOF, while text that does not match returns
    // the number stored so far, 0 for "abc".
    scansReport(emit, scansRead("", "%d", &a), "empty");
    scansReport(emit, scansRead("   ", "%d", &a), "blanks");
    scansReport(emit, scansRead("abc", "%d", &a), "letters");
    scansReport(emit, scansRead("1,2", "%d;%d", &a, &b), "literal");
    scansReport(emit, scansRead("x", "x%d", &a), "after a literal");
    scansReport(emit, scansRead("-", "%d", &a), "a sign alone");
    scansReport(emit, scansRead(".", "%lf", &f), "a point alone");
    scansReport(emit, scansRead("", "%s", word), "no word");
    // Failed conversions must leave their targets alone, so b, f and word keep their starting
    // values. a becomes 1, because "1,2" fails at the literal after its first number was stored.
    snprintf(text, sizeof text, "%d %d %g %s", a, b, f, word);
    scansReport(emit, 0, text);
  }
  // A stream: fscanf over a temporary file.
  {
    FILE* file = tmpfile();
    int a = 0;
    double f = 0;
    char word[16] = {0};
    size_t z = 0;
    if (file) {
      fputs("  41 2.5e1 words 0x10\n", file);
      // Besides going back to the start, this is the repositioning C requires between writing and
      // reading the same stream.
      rewind(file);
      result = fscanf(file, "%d %lf %15s %zx", &a, &f, word, &z);
      // Just the newline is left, so this returns EOF and a keeps 41.
      int after = fscanf(file, "%d", &a);
      fclose(file);
      snprintf(text, sizeof text, "%d %g %s %zu %d", a, f, word, z, after);
    } else {
      // Distinct from the usual EOF of -1 and from any conversion count, so a missing file cannot
      // pass for a scan result.
      result = -2;
      snprintf(text, sizeof text, "no temporary file");
    }
    scansReport(emit, result, text);
  }
}

#endif
