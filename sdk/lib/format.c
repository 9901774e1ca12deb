// The engine of the SDK's printf family: directives (with numbered
// arguments), integer, character and string conversions, %n and %m; the
// floating-point ones are in format_float.c.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>
#include <wchar.h>

#include "format.h"

// ---- Integers

static void formatInteger(Sink* sink, int flags, int width, int precision, char conversion, uintmax_t value,
                          int negative) {
  // Three digits a byte are enough for the longest case, octal: 64 bits need 22 digits and there
  // are 26 places. The digits are laid down from the end backwards, since the lowest comes out
  // first.
  char digits[3 * sizeof(uintmax_t) + 2];
  int length = 0;
  const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char* end = digits + sizeof digits;
  // Constant divisors, and 32-bit steps where the value allows: a division
  // by a variable, and any 64-bit division, is a library call on this
  // processor.
  if (base == 10) {
    uintmax_t v = value;
    while (v > UINT32_MAX) {
      // Each turn takes nine decimal digits and keeps their leading zeros, as higher digits still
      // follow: 5000000000 gives chunk 0, written as nine zeros, and leaves 5 for the 32-bit loop.
      uint32_t chunk = (uint32_t)(v % 1000000000u);
      v /= 1000000000u;
      for (int i = 0; i < 9; i++, chunk /= 10) *--end = (char)('0' + chunk % 10);
    }
    // Zero gives no digits here; the default precision of 1 below then supplies the "0", while
    // %.0d prints no digit for it.
    for (uint32_t small = (uint32_t)v; small; small /= 10) *--end = (char)('0' + small % 10);
  } else {
    const int shift = base == 8 ? 3 : 4;
    for (uintmax_t v = value; v; v >>= shift) *--end = alphabet[v & (base - 1)];
  }
  length = (int)(digits + sizeof digits - end);
  if (precision < 0) precision = 1;
  else flags &= ~FLAG_ZERO;  // a precision turns the 0 flag off
  int zeros = precision > length ? precision - length : 0;
  const char* prefix = "";
  if (conversion == 'd' || conversion == 'i') {
    prefix = negative ? "-" : (flags & FLAG_PLUS) ? "+" : (flags & FLAG_SPACE) ? " " : "";
  } else if (conversion == 'o') {
    // The length test has to come first: without digits, end points past the buffer. For 8 the
    // digits are "10", and # makes that "010".
    if ((flags & FLAG_ALT) && zeros == 0 && (length == 0 || *end != '0')) zeros = 1;
  } else if (base == 16 && (flags & FLAG_ALT) && value != 0) {
    prefix = conversion == 'X' ? "0X" : "0x";
  }
  emitField(sink, flags, width, prefix, zeros, end, length, 0);
}

// ---- Strings

static void formatString(Sink* sink, int flags, int width, int precision, const char* text) {
  // A precision below 6 would cut "(null)" short, so nothing is printed instead.
  if (!text) text = precision < 0 || precision >= 6 ? "(null)" : "";
  size_t length = precision < 0 ? strlen(text) : strnlen(text, (size_t)precision);
  emitField(sink, flags & ~FLAG_ZERO, width, "", 0, text, (int)length, 0);
}

// Wide text: each character as its multibyte form; a character that has
// none fails the call.
static int formatWideString(Sink* sink, int flags, int width, int precision, const wchar_t* text) {
  if (!text) {
    formatString(sink, flags, width, precision, 0);
    return 0;
  }
  // The first pass only counts bytes, because the padding of a right-aligned field has to go out
  // before the text. A character that cannot be converted therefore fails before this field has
  // emitted anything.
  size_t length = 0;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  char bytes[MB_LEN_MAX];
  for (const wchar_t* p = text; *p; p++) {
    size_t n = wcrtomb(bytes, *p, &state);
    if (n == (size_t)-1) return -1;
    // The precision counts bytes and a character is not split: under %.3ls, two characters of 2
    // bytes each give just the first.
    if (precision >= 0 && length + n > (size_t)precision) break;
    length += n;
  }
  int pad = width > (int)length ? width - (int)length : 0;
  if (!(flags & FLAG_LEFT)) emitRepeated(sink, ' ', pad);
  // A fresh state makes the second pass repeat the same conversions, up to the length found above.
  memset(&state, 0, sizeof state);
  size_t done = 0;
  for (const wchar_t* p = text; *p && done < length; p++) {
    size_t n = wcrtomb(bytes, *p, &state);
    emit(sink, bytes, n);
    done += n;
  }
  if (flags & FLAG_LEFT) emitRepeated(sink, ' ', pad);
  return 0;
}

// ---- The engine

enum { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_J, LEN_Z, LEN_T, LEN_BIG_L };

// The argument kinds this ABI passes: 32-bit words (int, long, size_t,
// ptrdiff_t, wint_t), 64-bit integers, doubles (long double is double) and
// pointers.
_Static_assert(sizeof(long) == 4 && sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4 && sizeof(wint_t) == 4,
               "32-bit words");
// This lets %Lf share ARG_DOUBLE and argReal with %f.
_Static_assert(sizeof(long double) == sizeof(double), "long double is double");
// ARG_NONE has to stay 0, because collectNumberedArgs starts from a zeroed table of kinds.
enum { ARG_NONE, ARG_WORD, ARG_WIDE, ARG_DOUBLE, ARG_POINTER };

// Arguments in order, or, when the format numbers them (%2$d, as POSIX
// has it), from a table that a first pass over the format fills.
enum { ARGS_MAX = 32 };
typedef union {
  int32_t word;
  int64_t wide;
  double real;
  void* pointer;
} ArgValue;

// Handed on by pointer, so that each va_arg moves the one shared list forward.
typedef struct {
  va_list ap;
  int numbered;
  ArgValue table[ARGS_MAX];
} Args;

// Without numbering the index is ignored and the next argument is taken, so calls must follow the
// order in which the arguments were passed: width, precision, value.
static int32_t argWord(Args* args, int index) {
  return args->numbered ? args->table[index].word : va_arg(args->ap, int32_t);
}
static int64_t argWide(Args* args, int index) {
  return args->numbered ? args->table[index].wide : va_arg(args->ap, int64_t);
}
static double argReal(Args* args, int index) {
  return args->numbered ? args->table[index].real : va_arg(args->ap, double);
}
static void* argPointer(Args* args, int index) {
  return args->numbered ? args->table[index].pointer : va_arg(args->ap, void*);
}

// One conversion, from after its '%' to after its letter.
// Indexes are 0-based argument numbers of %n$ and *m$; -1 when not given.
typedef struct {
  // The flags as written; __ruqFormatTo settles conflicts between them later.
  int flags;
  int width;        // -2: taken from an argument
  int precision;    // -1: none, -2: taken from an argument
  int size;
  char conversion;  // 0 at the end of the format
  int argIndex;
  int widthIndex;
  int precisionIndex;
} Directive;

// Returns 0 and stays in place when no digit is there, so "%.f" has precision 0 and "%d" has width
// 0.
static int parseNumber(const char** p) {
  int n = 0;
  while (**p >= '0' && **p <= '9') n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (*(*p)++ - '0');
  return n;
}

// A number followed by '$' is an argument number (1 up to ARGS_MAX).
static int parseArgNumber(const char** p) {
  // Reads ahead on a copy: in %12d no '$' follows, so the result is -1 and the 12 is left to be
  // read as the width. In %2$d the result is 1.
  const char* q = *p;
  // A leading 0 is left alone, to be read as a flag.
  if (*q < '1' || *q > '9') return -1;
  int n = parseNumber(&q);
  if (*q != '$') return -1;
  *p = q + 1;
  // A number above 32 is held at the last slot, so the index stays inside the table.
  return n <= ARGS_MAX ? n - 1 : ARGS_MAX - 1;
}

// Splits one directive into its parts and returns the place after its letter. It reads no
// arguments, so the numbering pass and the printing pass can both run it over the same text with
// the same result. The argument number is tried before the width, which also starts with a digit.
static const char* parseDirective(const char* p, Directive* d) {
  d->flags = 0;
  d->argIndex = parseArgNumber(&p);
  d->widthIndex = -1;
  d->precisionIndex = -1;
  for (;; p++) {
    if (*p == '-') d->flags |= FLAG_LEFT;
    else if (*p == '+') d->flags |= FLAG_PLUS;
    else if (*p == ' ') d->flags |= FLAG_SPACE;
    else if (*p == '#') d->flags |= FLAG_ALT;
    else if (*p == '0') d->flags |= FLAG_ZERO;
    else if (*p == '\'') continue;  // grouping: the C locale has none
    else break;
  }
  d->width = 0;
  if (*p == '*') {
    p++;
    d->width = -2;
    d->widthIndex = parseArgNumber(&p);
  } else {
    d->width = parseNumber(&p);
  }
  d->precision = -1;
  if (*p == '.') {
    p++;
    if (*p == '*') {
      p++;
      d->precision = -2;
      d->precisionIndex = parseArgNumber(&p);
    } else {
      d->precision = parseNumber(&p);
    }
  }
  d->size = LEN_NONE;
  switch (*p) {
    case 'h':
      d->size = p[1] == 'h' ? LEN_HH : LEN_H;
      p += d->size == LEN_HH ? 2 : 1;
      break;
    case 'l':
      d->size = p[1] == 'l' ? LEN_LL : LEN_L;
      p += d->size == LEN_LL ? 2 : 1;
      break;
    case 'q': d->size = LEN_LL; p++; break;
    case 'j': d->size = LEN_J; p++; break;
    case 'z': d->size = LEN_Z; p++; break;
    case 't': d->size = LEN_T; p++; break;
    case 'L': d->size = LEN_BIG_L; p++; break;
    default: break;
  }
  d->conversion = *p;
  // The terminator is not stepped over, so the loops of both callers still find it and stop.
  if (*p) p++;
  if (d->conversion == 'C' || d->conversion == 'S') {  // old names of %lc and %ls
    d->conversion = (char)(d->conversion | 0x20);
    d->size = LEN_L;
  }
  return p;
}

// Both passes ask here, so that an argument is read with the size its conversion uses. h and hh
// count as words because such arguments are promoted to int when passed; %%, %m and unknown
// letters take no argument.
static int argKindOf(const Directive* d) {
  switch (d->conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      return d->size == LEN_LL || d->size == LEN_J || d->size == LEN_BIG_L ? ARG_WIDE : ARG_WORD;
    case 'c': return ARG_WORD;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': return ARG_DOUBLE;
    case 's': case 'p': case 'n': return ARG_POINTER;
    default: return ARG_NONE;
  }
}

// When the first conversion is numbered, every argument is read into the
// table, in order, with the kind its conversions give it.
static void collectNumberedArgs(const char* format, Args* args) {
  unsigned char kinds[ARGS_MAX] = {0};
  int count = 0;
  int first = 1;
  for (const char* p = format; *p;) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      p++;
      continue;
    }
    Directive d;
    p = parseDirective(p, &d);
    if (first) {
      first = 0;
      // The first directive other than %% decides for the whole format. If it is a plain one, the
      // list is left untouched, ready to be read in order.
      if (d.argIndex < 0) return;
    }
    if (d.widthIndex >= 0) {
      kinds[d.widthIndex] = ARG_WORD;
      if (d.widthIndex + 1 > count) count = d.widthIndex + 1;
    }
    if (d.precisionIndex >= 0) {
      kinds[d.precisionIndex] = ARG_WORD;
      if (d.precisionIndex + 1 > count) count = d.precisionIndex + 1;
    }
    int kind = argKindOf(&d);
    if (d.argIndex >= 0 && kind != ARG_NONE) {
      kinds[d.argIndex] = (unsigned char)kind;
      if (d.argIndex + 1 > count) count = d.argIndex + 1;
    }
    if (!d.conversion) break;
  }
  args->numbered = 1;
  // A va_list only moves forward and each step needs the right type, so the slots are filled from
  // the lowest: "%2$s %1$lld" first reads a 64-bit integer, then a pointer.
  for (int i = 0; i < count; i++) {
    switch (kinds[i]) {
      case ARG_WIDE: args->table[i].wide = va_arg(args->ap, int64_t); break;
      case ARG_DOUBLE: args->table[i].real = va_arg(args->ap, double); break;
      case ARG_POINTER: args->table[i].pointer = va_arg(args->ap, void*); break;
      default: args->table[i].word = va_arg(args->ap, int32_t); break;  // a gap: taken as a word
    }
  }
}

int __ruqFormatTo(Sink* sink, const char* format, va_list list) {
  Args args;
  // Reads from a copy, which each return below has to end with va_end.
  va_copy(args.ap, list);
  args.numbered = 0;
  collectNumberedArgs(format, &args);
  // Calls made while formatting may change errno, and %m has to report the value from before them.
  int savedErrno = errno;
  int next = 0;  // numbered arguments: the one a plain conversion takes
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') p++;
      emit(sink, start, (size_t)(p - start));
      continue;
    }
    // Kept so that an unknown directive can be written out from its '%'.
    const char* directive = p++;
    Directive d;
    p = parseDirective(p, &d);
    int flags = d.flags;
    int width = d.width;
    if (width == -2) {
      width = argWord(&args, d.widthIndex >= 0 ? d.widthIndex : next++);
      if (width < 0) {
        flags |= FLAG_LEFT;
        // A width of -8 means left-aligned in 8 columns. INT_MIN has no positive counterpart, so
        // it becomes INT_MAX.
        width = width == INT_MIN ? INT_MAX : -width;
      }
    }
    int precision = d.precision;
    if (precision == -2) {
      precision = argWord(&args, d.precisionIndex >= 0 ? d.precisionIndex : next++);
      if (precision < 0) precision = -1;
    }
    int at = d.argIndex >= 0 ? d.argIndex : next;
    if (argKindOf(&d) != ARG_NONE) next = at + 1;
    int size = d.size;
    // This waits until the width is known, since a negative '*' width also sets FLAG_LEFT.
    if (flags & FLAG_LEFT) flags &= ~FLAG_ZERO;
    if (flags & FLAG_PLUS) flags &= ~FLAG_SPACE;
    char conversion = d.conversion;
    switch (conversion) {
      case 'd':
      case 'i': {
        intmax_t v;
        switch (size) {
          // A short type arrives promoted to int and is cut back here: 300 under %hhd prints 44.
          case LEN_HH: v = (signed char)argWord(&args, at); break;
          case LEN_H: v = (short)argWord(&args, at); break;
          case LEN_L: v = (long)argWord(&args, at); break;
          case LEN_LL:
          case LEN_BIG_L: v = argWide(&args, at); break;
          case LEN_J: v = argWide(&args, at); break;
          case LEN_Z: v = (ssize_t)argWord(&args, at); break;
          case LEN_T: v = (ptrdiff_t)argWord(&args, at); break;
          default: v = argWord(&args, at); break;
        }
        // Negated as an unsigned number, because the smallest intmax_t has no positive counterpart
        // and a signed negation would overflow. -5 gives 5.
        uintmax_t magnitude = v < 0 ? (uintmax_t)0 - (uintmax_t)v : (uintmax_t)v;
        formatInteger(sink, flags, width, precision, conversion, magnitude, v < 0);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        uintmax_t v;
        switch (size) {
          case LEN_HH: v = (unsigned char)argWord(&args, at); break;
          case LEN_H: v = (unsigned short)argWord(&args, at); break;
          case LEN_L: v = (uint32_t)argWord(&args, at); break;
          case LEN_LL:
          case LEN_BIG_L: v = (uint64_t)argWide(&args, at); break;
          case LEN_J: v = (uint64_t)argWide(&args, at); break;
          case LEN_Z: v = (uint32_t)argWord(&args, at); break;
          case LEN_T: v = (uint32_t)argWord(&args, at); break;
          // Going through 32 bits before widening keeps -1 at 4294967295; otherwise its sign would
          // spread over all 64 bits.
          default: v = (uint32_t)argWord(&args, at); break;
        }
        formatInteger(sink, flags & ~(FLAG_PLUS | FLAG_SPACE), width, precision, conversion, v, 0);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        double v = argReal(&args, at);
        __ruqFormatFloat(sink, flags, width, precision, conversion, v);
        break;
      }
      case 'c': {
        if (size == LEN_L) {
          wchar_t text[2] = {(wchar_t)(uint32_t)argWord(&args, at), 0};
          if (text[0] == 0) {
            // To formatWideString a zero character would be an empty string. Length 1 makes the
            // terminator of "" the character that is written.
            emitField(sink, flags & ~FLAG_ZERO, width, "", 0, "", 1, 0);
          } else if (formatWideString(sink, flags, width, -1, text) != 0) {
            errno = EILSEQ;
            va_end(args.ap);
            return -1;
          }
        } else {
          char c = (char)argWord(&args, at);
          emitField(sink, flags & ~FLAG_ZERO, width, "", 0, &c, 1, 0);
        }
        break;
      }
      case 's':
        if (size == LEN_L) {
          if (formatWideString(sink, flags, width, precision, (const wchar_t*)argPointer(&args, at)) != 0) {
            errno = EILSEQ;
            va_end(args.ap);
            return -1;
          }
        } else {
          formatString(sink, flags, width, precision, (const char*)argPointer(&args, at));
        }
        break;
      case 'm':
        formatString(sink, flags, width, precision, strerror(savedErrno));
        break;
      case 'p': {
        void* pointer = argPointer(&args, at);
        if (!pointer) {
          formatString(sink, flags, width, -1, "(nil)");
        } else {
          // FLAG_ALT brings the "0x". Null is handled apart, as formatInteger puts no prefix on 0.
          formatInteger(sink, (flags | FLAG_ALT) & ~(FLAG_PLUS | FLAG_SPACE), width, precision, 'x',
                        (uintptr_t)pointer, 0);
        }
        break;
      }
      case 'n': {
        void* target = argPointer(&args, at);
        // The same count that the function returns at its end. The length modifier alone picks the
        // size of the store below, so it has to match the type the caller's pointer has.
        long long n = (long long)sink->count;
        switch (size) {
          case LEN_HH: *(signed char*)target = (signed char)n; break;
          case LEN_H: *(short*)target = (short)n; break;
          case LEN_L: *(long*)target = (long)n; break;
          case LEN_LL:
          case LEN_BIG_L: *(long long*)target = n; break;
          case LEN_J: *(intmax_t*)target = n; break;
          case LEN_Z: *(ssize_t*)target = (ssize_t)n; break;
          case LEN_T: *(ptrdiff_t*)target = (ptrdiff_t)n; break;
          default: *(int*)target = (int)n; break;
        }
        break;
      }
      case '%':
        emit(sink, "%", 1);
        break;
      // p already stands after the unknown letter, so "%5y" comes out whole, and so does a lone
      // '%' at the end of the format.
      default:
        // Not a conversion: written as it stands, as glibc does.
        emit(sink, directive, (size_t)(p - directive));
        break;
    }
  }
  va_end(args.ap);
  // The output has already gone to the sink by now; it is the int result that cannot hold the
  // count.
  if (sink->count > INT_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return (int)sink->count;
}

