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
#include <math.h>
#include <reent.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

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

static void emit(Sink* sink, const char* text, size_t length) {
  sink->count += length;
  if (length) sink->put(sink, text, length);
}

static void emitRepeated(Sink* sink, char c, int times) {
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
static void emitFieldTail(Sink* sink, int flags, int width, const char* prefix, int zeros, const char* body,
                          int bodyLength, int trailingZeros, const char* tail, int tailLength) {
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

static void emitField(Sink* sink, int flags, int width, const char* prefix, int zeros, const char* body,
                      int bodyLength, int trailingZeros) {
  emitFieldTail(sink, flags, width, prefix, zeros, body, bodyLength, trailingZeros, "", 0);
}

// ---- Integers

static void formatInteger(Sink* sink, int flags, int width, int precision, char conversion, uintmax_t value,
                          int negative) {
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
      uint32_t chunk = (uint32_t)(v % 1000000000u);
      v /= 1000000000u;
      for (int i = 0; i < 9; i++, chunk /= 10) *--end = (char)('0' + chunk % 10);
    }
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
    if ((flags & FLAG_ALT) && zeros == 0 && (length == 0 || *end != '0')) zeros = 1;
  } else if (base == 16 && (flags & FLAG_ALT) && value != 0) {
    prefix = conversion == 'X' ? "0X" : "0x";
  }
  emitField(sink, flags, width, prefix, zeros, end, length, 0);
}

// ---- Floating point

// The exact decimal expansion of a positive finite double: `digits` holds
// its significant digits (no leading or trailing zeros) and the value is
// 0.digits × 10^exponent. A double's expansion has at most 767 significant
// digits; the big numbers below are m × 2^e (e ≥ 0, at most 1024 bits) or
// m × 5^-e (e < 0, at most 2494 bits) in 32-bit words, least significant
// first.
enum { DECIMAL_MAX = 800, BIG_WORDS = 80 };

typedef struct {
  char digits[DECIMAL_MAX + 16];
  int length;
  int exponent;
} Decimal;

static int bigMultiply(uint32_t* words, int count, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < count; i++) {
    uint64_t product = (uint64_t)words[i] * factor + carry;
    words[i] = (uint32_t)product;
    carry = product >> 32;
  }
  if (carry) words[count++] = (uint32_t)carry;
  return count;
}

// Divides by 10^4 and returns the remainder, half a word at a time: every
// step then divides a 32-bit value by a constant, which the compiler turns
// into a multiplication (a 64-bit division would be a library call).
static uint32_t bigDivideTenThousand(uint32_t* words, int* count) {
  uint32_t remainder = 0;
  for (int i = *count - 1; i >= 0; i--) {
    uint32_t high = (remainder << 16) | (words[i] >> 16);
    uint32_t highQuotient = high / 10000u;
    remainder = high - highQuotient * 10000u;
    uint32_t low = (remainder << 16) | (words[i] & 0xFFFFu);
    uint32_t lowQuotient = low / 10000u;
    remainder = low - lowQuotient * 10000u;
    words[i] = (highQuotient << 16) | lowQuotient;
  }
  while (*count > 0 && words[*count - 1] == 0) (*count)--;
  return remainder;
}

static void decimalOf(double value, Decimal* out) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  int biased = (int)((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
  int exponent2;
  if (biased == 0) {
    exponent2 = -1074;
  } else {
    mantissa |= 1ull << 52;
    exponent2 = biased - 1075;
  }
  uint32_t words[BIG_WORDS];
  int count = 0;
  words[count++] = (uint32_t)mantissa;
  if (mantissa >> 32) words[count++] = (uint32_t)(mantissa >> 32);
  if (exponent2 >= 0) {
    int shift = exponent2;
    while (shift >= 31) {
      count = bigMultiply(words, count, 1u << 31);
      shift -= 31;
    }
    if (shift) count = bigMultiply(words, count, 1u << shift);
  } else {
    int fives = -exponent2;
    while (fives >= 13) {
      count = bigMultiply(words, count, 1220703125u);  // 5^13
      fives -= 13;
    }
    uint32_t rest = 1;
    while (fives-- > 0) rest *= 5;
    if (rest > 1) count = bigMultiply(words, count, rest);
  }
  // Four digits at a time, from the least significant end, written from
  // the back of the digit buffer and then moved to its front.
  char* end = out->digits + sizeof out->digits;
  char* start = end;
  while (count > 0) {
    uint32_t chunk = bigDivideTenThousand(words, &count);
    for (int i = 0; i < 4; i++) {
      *--start = (char)('0' + chunk % 10);
      chunk /= 10;
    }
  }
  while (start < end && *start == '0') start++;
  int total = (int)(end - start);  // digits of the integer N
  while (end > start && end[-1] == '0') end--;
  out->length = (int)(end - start);
  memmove(out->digits, start, (size_t)out->length);
  out->exponent = exponent2 >= 0 ? total : total + exponent2;
}

// Keeps `keep` significant digits (keep may be 0 or negative: the rounding
// place lies before the first digit), rounding to nearest, ties to even.
static void decimalRound(Decimal* d, int keep) {
  if (keep >= d->length) return;
  if (keep < 0) {
    d->length = 0;
    return;
  }
  int up;
  char next = d->digits[keep];
  if (next != '5') {
    up = next > '5';
  } else {
    int beyond = 0;
    for (int i = keep + 1; i < d->length && !beyond; i++) beyond = d->digits[i] != '0';
    int previousOdd = keep > 0 && ((d->digits[keep - 1] - '0') & 1);
    up = beyond || previousOdd;
  }
  d->length = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d->digits[i] == '9') i--;
    if (i < 0) {
      d->digits[0] = '1';
      d->length = 1;
      d->exponent++;
    } else {
      d->digits[i]++;
      d->length = i + 1;
    }
  }
  while (d->length > 0 && d->digits[d->length - 1] == '0') d->length--;
}

static char digitAt(const Decimal* d, int index) {
  return index >= 0 && index < d->length ? d->digits[index] : '0';
}

// Fixed notation with `precision` decimals into text; returns its length.
static int writeFixed(const Decimal* d, int precision, int alt, char* text) {
  int n = 0;
  if (d->length == 0 || d->exponent <= 0) {
    text[n++] = '0';
  } else {
    for (int i = 0; i < d->exponent; i++) text[n++] = digitAt(d, i);
  }
  if (precision > 0 || alt) text[n++] = '.';
  for (int i = 0; i < precision; i++) text[n++] = digitAt(d, d->length ? d->exponent + i : -1);
  return n;
}

// At least two exponent digits for e, at least one for a.
static int writeExponent(char letter, int exponent, int minimumDigits, char* text) {
  int n = 0;
  text[n++] = letter;
  text[n++] = exponent < 0 ? '-' : '+';
  unsigned magnitude = (unsigned)(exponent < 0 ? -exponent : exponent);
  char digits[8];
  int count = 0;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (count < minimumDigits) digits[count++] = '0';
  while (count) text[n++] = digits[--count];
  return n;
}

static int writeScientific(const Decimal* d, int precision, int alt, char letter, char* text) {
  int n = 0;
  text[n++] = digitAt(d, 0);
  if (precision > 0 || alt) text[n++] = '.';
  for (int i = 1; i <= precision; i++) text[n++] = digitAt(d, i);
  int exponent = d->length ? d->exponent - 1 : 0;
  return n + writeExponent(letter, exponent, 2, text + n);
}

// Hexadecimal notation: 0x1.hhhp±d for normal numbers, 0x0.hhhp-1022 for
// subnormal ones, as glibc writes them.
static int writeHex(double value, int precision, int alt, int upper, char* text) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  int biased = (int)((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  int lead = biased != 0;
  int exponent = biased == 0 ? (fraction ? -1022 : 0) : biased - 1023;
  if (precision >= 0 && precision < 13) {
    int dropped = 52 - 4 * precision;
    uint64_t kept = fraction >> dropped;
    uint64_t rest = fraction & ((1ull << dropped) - 1);
    uint64_t half = 1ull << (dropped - 1);
    int lastOdd = precision == 0 ? (lead & 1) : (int)(kept & 1);  // ties go to an even last digit
    if (rest > half || (rest == half && lastOdd)) kept++;
    if (kept >> (4 * precision)) {  // carried into the leading digit
      lead++;
      kept &= (1ull << (4 * precision)) - 1;
    }
    fraction = kept << dropped;
  }
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int digits = 13;
  if (precision < 0) {
    while (digits > 0 && ((fraction >> (4 * (13 - digits))) & 0xF) == 0) digits--;
  } else {
    digits = precision < 13 ? precision : 13;
  }
  int n = 0;
  text[n++] = alphabet[lead];
  if (digits > 0 || alt || precision > 0) text[n++] = '.';
  for (int i = 0; i < digits; i++) text[n++] = alphabet[(fraction >> (48 - 4 * i)) & 0xF];
  int extra = precision > 13 ? precision - 13 : 0;
  for (int i = 0; i < extra; i++) text[n++] = '0';
  return n + writeExponent(upper ? 'P' : 'p', exponent, 1, text + n);
}

static void formatFloat(Sink* sink, int flags, int width, int precision, char conversion, double value) {
  int upper = conversion == 'F' || conversion == 'E' || conversion == 'G' || conversion == 'A';
  char lower = (char)(conversion | 0x20);
  int negative = signbit(value) != 0;
  const char* prefix = negative ? "-" : (flags & FLAG_PLUS) ? "+" : (flags & FLAG_SPACE) ? " " : "";
  if (negative) value = -value;
  if (isinf(value) || isnan(value)) {
    const char* word = isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    emitField(sink, flags & ~FLAG_ZERO, width, prefix, 0, word, 3, 0);
    return;
  }
  int alt = (flags & FLAG_ALT) != 0;
  // Large precisions write their last zeros as padding, not into the text.
  // On the stack: sound callbacks may format on the audio thread.
  char text[DECIMAL_MAX + 400];
  int trailing = 0;
  int length;
  if (lower == 'a') {
    // The 0 flag pads between "0x" and the digits.
    char hexPrefix[4] = {0};
    strcpy(hexPrefix, prefix);
    strcat(hexPrefix, upper ? "0X" : "0x");
    if (precision > 13 + 200) {
      trailing = precision - 13 - 200;
      precision -= trailing;
    }
    length = writeHex(value, precision, alt, upper, text);
    // The zeros of a long precision belong before the exponent.
    const char* exponentText = strchr(text, upper ? 'P' : 'p');
    int bodyLength = (int)(exponentText - text);
    emitFieldTail(sink, flags, width, hexPrefix, 0, text, bodyLength, trailing, exponentText, length - bodyLength);
    return;
  }
  if (precision < 0) precision = 6;
  Decimal d;
  if (value == 0) {
    d.length = 0;
    d.exponent = 0;
  } else {
    decimalOf(value, &d);
  }
  if (lower == 'f') {
    decimalRound(&d, d.exponent + precision);
    int digitsNeeded = (d.exponent > 0 ? d.exponent : 1) + precision + 2;
    if (digitsNeeded > (int)sizeof text) {
      int shown = (int)sizeof text - (d.exponent > 0 ? d.exponent : 1) - 2;
      trailing = precision - shown;
      precision = shown;
    }
    length = writeFixed(&d, precision, alt, text);
    emitField(sink, flags, width, prefix, 0, text, length, trailing);
    return;
  }
  if (lower == 'e') {
    if (precision > DECIMAL_MAX + 200) {
      trailing = precision - DECIMAL_MAX - 200;
      precision -= trailing;
    }
    decimalRound(&d, precision + 1);
    length = writeScientific(&d, precision, alt, upper ? 'E' : 'e', text);
    const char* exponentText = strchr(text, upper ? 'E' : 'e');
    int bodyLength = (int)(exponentText - text);
    emitFieldTail(sink, flags, width, prefix, 0, text, bodyLength, trailing, exponentText, length - bodyLength);
    return;
  }
  // %g: the precision counts significant digits; the exponent after
  // rounding picks the notation.
  if (precision == 0) precision = 1;
  if (precision > DECIMAL_MAX + 200) precision = DECIMAL_MAX + 200;
  decimalRound(&d, precision);
  int exponent = d.length ? d.exponent - 1 : 0;
  if (precision > exponent && exponent >= -4) {
    length = writeFixed(&d, precision - 1 - exponent, alt, text);
  } else {
    length = writeScientific(&d, precision - 1, alt, upper ? 'E' : 'e', text);
  }
  if (!alt) {
    // Without #, trailing zeros of the fraction go, and a bare point too.
    char* exponentPart = strchr(text, upper ? 'E' : 'e');
    int end = exponentPart && exponentPart < text + length ? (int)(exponentPart - text) : length;
    char* point = memchr(text, '.', (size_t)end);
    if (point) {
      int cut = end;
      while (cut > 0 && text[cut - 1] == '0') cut--;
      if (text[cut - 1] == '.') cut--;
      memmove(text + cut, text + end, (size_t)(length - end));
      length -= end - cut;
    }
  }
  emitField(sink, flags, width, prefix, 0, text, length, 0);
}

// ---- Strings

static void formatString(Sink* sink, int flags, int width, int precision, const char* text) {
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
  size_t length = 0;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  char bytes[MB_LEN_MAX];
  for (const wchar_t* p = text; *p; p++) {
    size_t n = wcrtomb(bytes, *p, &state);
    if (n == (size_t)-1) return -1;
    if (precision >= 0 && length + n > (size_t)precision) break;
    length += n;
  }
  int pad = width > (int)length ? width - (int)length : 0;
  if (!(flags & FLAG_LEFT)) emitRepeated(sink, ' ', pad);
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
_Static_assert(sizeof(long double) == sizeof(double), "long double is double");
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

typedef struct {
  va_list ap;
  int numbered;
  ArgValue table[ARGS_MAX];
} Args;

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

// One conversion specification, from after its '%' to after its letter.
// Indexes are 0-based argument numbers of %n$ and *m$; -1 when not given.
typedef struct {
  int flags;
  int width;        // -2: taken from an argument
  int precision;    // -1: none, -2: taken from an argument
  int size;
  char conversion;  // 0 at the end of the format
  int argIndex;
  int widthIndex;
  int precisionIndex;
} Directive;

static int parseNumber(const char** p) {
  int n = 0;
  while (**p >= '0' && **p <= '9') n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (*(*p)++ - '0');
  return n;
}

// A number followed by '$' is an argument number (1 up to ARGS_MAX).
static int parseArgNumber(const char** p) {
  const char* q = *p;
  if (*q < '1' || *q > '9') return -1;
  int n = parseNumber(&q);
  if (*q != '$') return -1;
  *p = q + 1;
  return n <= ARGS_MAX ? n - 1 : ARGS_MAX - 1;
}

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
  if (*p) p++;
  if (d->conversion == 'C' || d->conversion == 'S') {  // old names of %lc and %ls
    d->conversion = (char)(d->conversion | 0x20);
    d->size = LEN_L;
  }
  return p;
}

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
  for (int i = 0; i < count; i++) {
    switch (kinds[i]) {
      case ARG_WIDE: args->table[i].wide = va_arg(args->ap, int64_t); break;
      case ARG_DOUBLE: args->table[i].real = va_arg(args->ap, double); break;
      case ARG_POINTER: args->table[i].pointer = va_arg(args->ap, void*); break;
      default: args->table[i].word = va_arg(args->ap, int32_t); break;  // a gap: taken as a word
    }
  }
}

static int formatTo(Sink* sink, const char* format, va_list list) {
  Args args;
  va_copy(args.ap, list);
  args.numbered = 0;
  collectNumberedArgs(format, &args);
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
    const char* directive = p++;
    Directive d;
    p = parseDirective(p, &d);
    int flags = d.flags;
    int width = d.width;
    if (width == -2) {
      width = argWord(&args, d.widthIndex >= 0 ? d.widthIndex : next++);
      if (width < 0) {
        flags |= FLAG_LEFT;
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
    if (flags & FLAG_LEFT) flags &= ~FLAG_ZERO;
    if (flags & FLAG_PLUS) flags &= ~FLAG_SPACE;
    char conversion = d.conversion;
    switch (conversion) {
      case 'd':
      case 'i': {
        intmax_t v;
        switch (size) {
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
        formatFloat(sink, flags, width, precision, conversion, v);
        break;
      }
      case 'c': {
        if (size == LEN_L) {
          wchar_t text[2] = {(wchar_t)(uint32_t)argWord(&args, at), 0};
          if (text[0] == 0) {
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
          formatInteger(sink, (flags | FLAG_ALT) & ~(FLAG_PLUS | FLAG_SPACE), width, precision, 'x',
                        (uintptr_t)pointer, 0);
        }
        break;
      }
      case 'n': {
        void* target = argPointer(&args, at);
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
      default:
        // Not a conversion: written as it stands, as glibc does.
        emit(sink, directive, (size_t)(p - directive));
        break;
    }
  }
  va_end(args.ap);
  if (sink->count > INT_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return (int)sink->count;
}

// ---- The family

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Sink sink = {.put = putToString, .buffer = buffer, .capacity = size};
  int n = formatTo(&sink, format, args);
  if (size > 0) buffer[sink.used] = 0;
  return n;
}

int vsprintf(char* buffer, const char* format, va_list args) {
  return vsnprintf(buffer, (size_t)INT_MAX + 1, format, args);
}

int vfprintf(FILE* file, const char* format, va_list args) {
  char chunk[CHUNK_SIZE];
  Sink sink = {.put = putToChunk, .file = file, .chunk = chunk};
  int n = formatTo(&sink, format, args);
  drainChunk(&sink);
  return sink.failed ? -1 : n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int vdprintf(int fd, const char* format, va_list args) {
  char chunk[CHUNK_SIZE];
  Sink sink = {.put = putToChunk, .fd = fd, .chunk = chunk};
  int n = formatTo(&sink, format, args);
  drainChunk(&sink);
  return sink.failed ? -1 : n;
}

int vasprintf(char** out, const char* format, va_list args) {
  Sink sink = {.put = putToBlock};
  int n = formatTo(&sink, format, args);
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
