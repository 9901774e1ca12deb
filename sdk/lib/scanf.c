// The scanf family of modules, for the same reason as printf.c: newlib as
// Debian builds it reads no C99 lengths (%zu, %hhd, %jd) and no
// hexadecimal floating point. scanf, fscanf, sscanf, their v forms and
// newlib's other names for them (iscanf, _sscanf_r, ...) all land here.
//
// Conversions: d i o u x X a A e E f F g G c s [ p n %; assignment
// suppression (*), widths; lengths hh h l ll j z t L q. Numbers are read as
// strtol and strtod read them; text that starts a number but does not
// finish one ("1e+", "0x") is a matching failure, as C asks.
#include <ctype.h>
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <reent.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <wchar.h>

// Where the text comes from: a string or a stream, one character of
// look-ahead given back after each field.
typedef struct {
  const unsigned char* text;  // string input, or null
  FILE* file;                 // stream input
  size_t consumed;            // characters taken, for %n
} Input;

static int inputGet(Input* in) {
  int c;
  if (in->text) {
    c = *in->text ? *in->text++ : EOF;
  } else {
    c = getc(in->file);
  }
  if (c != EOF) in->consumed++;
  return c;
}

static void inputUnget(Input* in, int c) {
  if (c == EOF) return;
  in->consumed--;
  if (in->text) {
    in->text--;
  } else {
    ungetc(c, in->file);
  }
}

static int inputSkipSpace(Input* in) {
  int c;
  do {
    c = inputGet(in);
  } while (c != EOF && isspace(c));
  inputUnget(in, c);
  return c;
}

enum { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_J, LEN_Z, LEN_T, LEN_BIG_L };

static void storeSigned(void* target, int size, intmax_t value) {
  switch (size) {
    case LEN_HH: *(signed char*)target = (signed char)value; break;
    case LEN_H: *(short*)target = (short)value; break;
    case LEN_L: *(long*)target = (long)value; break;
    case LEN_LL:
    case LEN_BIG_L: *(long long*)target = (long long)value; break;
    case LEN_J: *(intmax_t*)target = value; break;
    case LEN_Z: *(ssize_t*)target = (ssize_t)value; break;
    case LEN_T: *(ptrdiff_t*)target = (ptrdiff_t)value; break;
    default: *(int*)target = (int)value; break;
  }
}

static int digitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Collects the characters of an integer in `base` (0: by its prefix, as
// %i reads) into text; returns their count, 0 when no number started.
static int collectInteger(Input* in, int width, int base, char* text, int size) {
  int n = 0;
  int c = inputGet(in);
  if ((c == '+' || c == '-') && n < width) {
    text[n++] = (char)c;
    c = inputGet(in);
  }
  int digits = 0;
  if (c == '0' && n < width && (base == 0 || base == 16)) {
    text[n++] = (char)c;
    digits = 1;
    c = inputGet(in);
    if ((c == 'x' || c == 'X') && n < width) {
      // "0x" with no hexadecimal digit after it reads as the number 0,
      // the x taken, as glibc reads it.
      text[n++] = (char)c;
      base = 16;
      c = inputGet(in);
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (c != EOF && n < width && n < size - 1 && digitValue(c) < base) {
    text[n++] = (char)c;
    digits++;
    c = inputGet(in);
  }
  inputUnget(in, c);
  text[n] = 0;
  return digits ? n : -n;
}

// Collects a floating-point number: decimal or hexadecimal digits with an
// optional exponent, or inf, infinity, nan, nan(...). Returns the count, or
// minus the count when what was taken is not a whole number.
static int collectFloat(Input* in, int width, char* text, int size) {
  int n = 0;
  int c = inputGet(in);
#define TAKE()                                \
  do {                                        \
    text[n++] = (char)c;                      \
    c = n < width && n < size - 1 ? inputGet(in) : EOF; \
  } while (0)
  if (c == '+' || c == '-') TAKE();
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') {
    const char* word = (c == 'i' || c == 'I') ? "infinity" : "nan";
    int matched = 0;
    while (word[matched] && c != EOF && tolower(c) == word[matched]) {
      TAKE();
      matched++;
    }
    int whole = word[0] == 'i' ? (matched == 3 || matched == 8) : matched == 3;
    if (word[0] == 'n' && matched == 3 && c == '(') {
      TAKE();
      while (c != EOF && (isalnum(c) || c == '_')) TAKE();
      if (c == ')') {
        TAKE();
      } else {
        whole = 0;
      }
    }
    inputUnget(in, c);
    text[n] = 0;
    return whole ? n : -n;
  }
  int hex = 0;
  int digits = 0;
  if (c == '0') {
    TAKE();
    digits = 1;
    if (c == 'x' || c == 'X') {
      TAKE();
      hex = 1;
      digits = 0;
    }
  }
  while (c != EOF && (hex ? isxdigit(c) : isdigit(c))) {
    TAKE();
    digits++;
  }
  if (c == '.') {
    TAKE();
    while (c != EOF && (hex ? isxdigit(c) : isdigit(c))) {
      TAKE();
      digits++;
    }
  }
  if (digits == 0) {
    inputUnget(in, c);
    text[n] = 0;
    return -n;
  }
  if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) {
    TAKE();
    if (c == '+' || c == '-') TAKE();
    int exponentDigits = 0;
    while (c != EOF && isdigit(c)) {
      TAKE();
      exponentDigits++;
    }
    if (exponentDigits == 0) {
      inputUnget(in, c);
      text[n] = 0;
      return -n;
    }
  }
#undef TAKE
  inputUnget(in, c);
  text[n] = 0;
  return n;
}

// The set of a %[ conversion; returns the character after its closing ].
static const char* parseScanset(const char* p, unsigned char set[256]) {
  int invert = 0;
  if (*p == '^') {
    invert = 1;
    p++;
  }
  memset(set, 0, 256);
  if (*p == ']') set[(unsigned char)*p++] = 1;
  while (*p && *p != ']') {
    if (p[1] == '-' && p[2] && p[2] != ']' && (unsigned char)p[2] >= (unsigned char)p[0]) {
      for (int c = (unsigned char)p[0]; c <= (unsigned char)p[2]; c++) set[c] = 1;
      p += 3;
    } else {
      set[(unsigned char)*p++] = 1;
    }
  }
  if (invert) {
    for (int c = 0; c < 256; c++) set[c] = !set[c];
  }
  return *p == ']' ? p + 1 : p;
}

static int scanFrom(Input* in, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  int assigned = 0;
  int converted = 0;  // conversions done, assigned or not
  const char* p = format;
  while (*p) {
    if (isspace((unsigned char)*p)) {
      while (isspace((unsigned char)*p)) p++;
      inputSkipSpace(in);
      continue;
    }
    if (*p != '%' || p[1] == '%') {
      int expected = (unsigned char)(*p == '%' ? p[1] : *p);
      p += *p == '%' ? 2 : 1;
      if (expected == '%') inputSkipSpace(in);
      int c = inputGet(in);
      if (c != expected) {
        inputUnget(in, c);
        if (c == EOF && converted == 0) assigned = EOF;
        break;
      }
      continue;
    }
    p++;
    int suppress = 0;
    if (*p == '*') {
      suppress = 1;
      p++;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int size = LEN_NONE;
    switch (*p) {
      case 'h':
        size = p[1] == 'h' ? LEN_HH : LEN_H;
        p += size == LEN_HH ? 2 : 1;
        break;
      case 'l':
        size = p[1] == 'l' ? LEN_LL : LEN_L;
        p += size == LEN_LL ? 2 : 1;
        break;
      case 'q': size = LEN_LL; p++; break;
      case 'j': size = LEN_J; p++; break;
      case 'z': size = LEN_Z; p++; break;
      case 't': size = LEN_T; p++; break;
      case 'L': size = LEN_BIG_L; p++; break;
      default: break;
    }
    char conversion = *p;
    if (!conversion) break;
    p++;
    if (conversion == 'n') {
      if (!suppress) storeSigned(va_arg(ap, void*), size, (intmax_t)in->consumed);
      continue;
    }
    if (conversion != 'c' && conversion != '[') {
      if (inputSkipSpace(in) == EOF) {
        if (converted == 0) assigned = EOF;
        break;
      }
    }
    int failed = 0;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        int base = conversion == 'd' || conversion == 'u' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
        char text[80];
        int n = collectInteger(in, width ? width : INT_MAX, base, text, sizeof text);
        if (n <= 0) {
          failed = 1;
          if (n == 0 && converted == 0) {
            int c = inputGet(in);
            inputUnget(in, c);
            if (c == EOF) assigned = EOF;
          }
          break;
        }
        converted++;
        if (suppress) break;
        // Read as strtol or strtoul read it for a long (strtoll, strtoull
        // for the 64-bit lengths), then cut to the target's width.
        int wide = size == LEN_LL || size == LEN_J || size == LEN_BIG_L;
        int isSigned = conversion == 'd' || conversion == 'i';
        if (conversion == 'p') {
          *va_arg(ap, void**) = (void*)(uintptr_t)strtoul(text, 0, 16);
        } else if (wide) {
          storeSigned(va_arg(ap, void*), size,
                      isSigned ? strtoimax(text, 0, base) : (intmax_t)strtoumax(text, 0, base));
        } else {
          storeSigned(va_arg(ap, void*), size,
                      isSigned ? (intmax_t)strtol(text, 0, base) : (intmax_t)strtoul(text, 0, base));
        }
        assigned++;
        break;
      }
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        char text[400];
        int n = collectFloat(in, width ? width : INT_MAX, text, sizeof text);
        if (n <= 0) {
          failed = 1;
          break;
        }
        converted++;
        if (suppress) break;
        double value = strtod(text, 0);
        if (size == LEN_L || size == LEN_BIG_L) {
          *va_arg(ap, double*) = value;  // long double is double on this ABI
        } else {
          *va_arg(ap, float*) = strtof(text, 0);
        }
        assigned++;
        break;
      }
      case 'c':
      case 's':
      case '[': {
        unsigned char set[256];
        if (conversion == '[') {
          p = parseScanset(p, set);
        } else if (conversion == 's') {
          for (int c = 0; c < 256; c++) set[c] = !isspace(c);
        } else {
          memset(set, 1, sizeof set);
        }
        if (!width) width = conversion == 'c' ? 1 : INT_MAX;
        char* text = suppress || size == LEN_L ? 0 : va_arg(ap, char*);
        wchar_t* wide = !suppress && size == LEN_L ? va_arg(ap, wchar_t*) : 0;
        int count = 0;
        int c = 0;
        while (count < width && (c = inputGet(in)) != EOF && set[c]) {
          if (text) text[count] = (char)c;
          if (wide) wide[count] = (wchar_t)c;
          count++;
        }
        if (count < width) inputUnget(in, c);
        if (count == 0 || (conversion == 'c' && count < width)) {
          failed = 1;
          if (c == EOF && converted == 0) assigned = EOF;
          break;
        }
        if (conversion != 'c') {
          if (text) text[count] = 0;
          if (wide) wide[count] = 0;
        }
        converted++;
        if (!suppress) assigned++;
        break;
      }
      default:
        failed = 1;
        break;
    }
    if (failed) break;
  }
  va_end(ap);
  return assigned;
}

int vsscanf(const char* text, const char* format, va_list args) {
  Input in = {.text = (const unsigned char*)text};
  return scanFrom(&in, format, args);
}

int vfscanf(FILE* file, const char* format, va_list args) {
  Input in = {.file = file};
  return scanFrom(&in, format, args);
}

int vscanf(const char* format, va_list args) { return vfscanf(stdin, format, args); }

#define RUQ_VARIADIC(call) \
  va_list args;            \
  va_start(args, format);  \
  int n = call;            \
  va_end(args);            \
  return n

int sscanf(const char* text, const char* format, ...) { RUQ_VARIADIC(vsscanf(text, format, args)); }
int fscanf(FILE* file, const char* format, ...) { RUQ_VARIADIC(vfscanf(file, format, args)); }
int scanf(const char* format, ...) { RUQ_VARIADIC(vfscanf(stdin, format, args)); }

#define RUQ_ALIAS(name, target) __typeof__(target) name __attribute__((alias(#target)))
RUQ_ALIAS(siscanf, sscanf);
RUQ_ALIAS(fiscanf, fscanf);
RUQ_ALIAS(iscanf, scanf);
RUQ_ALIAS(vsiscanf, vsscanf);
RUQ_ALIAS(vfiscanf, vfscanf);
RUQ_ALIAS(viscanf, vscanf);

int _vsscanf_r(struct _reent* r, const char* text, const char* format, va_list args) {
  (void)r;
  return vsscanf(text, format, args);
}
int _vfscanf_r(struct _reent* r, FILE* file, const char* format, va_list args) {
  (void)r;
  return vfscanf(file, format, args);
}
int _vscanf_r(struct _reent* r, const char* format, va_list args) {
  (void)r;
  return vfscanf(stdin, format, args);
}
int _sscanf_r(struct _reent* r, const char* text, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vsscanf(text, format, args));
}
int _fscanf_r(struct _reent* r, FILE* file, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vfscanf(file, format, args));
}
int _scanf_r(struct _reent* r, const char* format, ...) {
  (void)r;
  RUQ_VARIADIC(vfscanf(stdin, format, args));
}
RUQ_ALIAS(_siscanf_r, _sscanf_r);
RUQ_ALIAS(_fiscanf_r, _fscanf_r);
RUQ_ALIAS(_iscanf_r, _scanf_r);
RUQ_ALIAS(_vsiscanf_r, _vsscanf_r);
RUQ_ALIAS(_vfiscanf_r, _vfscanf_r);
RUQ_ALIAS(_viscanf_r, _vscanf_r);
