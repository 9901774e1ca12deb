// Floating-point conversions of the SDK's printf: exact decimal expansion
// of a double, rounded to nearest with ties to even, in fixed, exponent and
// shortest notation, and hexadecimal notation as glibc writes it.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "format.h"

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

void __ruqFormatFloat(Sink* sink, int flags, int width, int precision, char conversion, double value) {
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

