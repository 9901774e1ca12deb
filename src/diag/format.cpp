// The formatted-output engine. Its rules are the host's own, and callers
// rely on them: bounded results report what was stored, %b is radix 2, %f
// truncates to at most four decimals, %n stores 0, and e/E/g/G print the
// argument like %p.
#include <limits.h>
#include <math.h>
#include <string.h>

#include "diag/format.h"
#include "diag/format_engine.h"

namespace {

const char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Entry 33 of either table is the x or X of the hexadecimal prefix.
constexpr int kPrefixLetter = 33;

const uint8_t kNullText[] = "<NULL>";
const uint16_t kNullWide[] = {'<', 'N', 'U', 'L', 'L', '>', 0};

bool streamFull(const TextStream* stream) {
  return stream->mode == STREAM_BOUNDED && stream->count >= stream->limit;
}

// 0xFF is never stored, wherever it comes from.
void putByte(TextStream* stream, uint8_t byte) {
  if (byte == 0xFF || streamFull(stream)) return;
  *stream->cursor++ = byte;
  stream->count++;
}

// A full bounded stream drops everything after, so a huge width or
// precision costs nothing once the buffer is full.
void putRepeated(TextStream* stream, uint8_t byte, int64_t times) {
  for (; times > 0 && !streamFull(stream); --times) putByte(stream, byte);
}

void putText(TextStream* stream, const char* text) {
  while (*text) putByte(stream, uint8_t(*text++));
}

// Decimal digits of a width or precision; saturates rather than wrapping.
int32_t readDecimal(const uint8_t** cursor) {
  int64_t value = 0;
  const uint8_t* p = *cursor;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    p++;
  }
  *cursor = p;
  return int32_t(value);
}

// Text of known length: width - length spaces before it, or after it with
// the left flag. Wide units are written as their low byte.
template <typename Unit>
void putField(TextStream* stream, const Unit* text, int64_t length, int32_t width, uint32_t flags) {
  const int64_t spaces = int64_t(width) - length;
  if (!(flags & FORMAT_LEFT)) putRepeated(stream, ' ', spaces);
  for (int64_t i = 0; i < length && !streamFull(stream); i++) putByte(stream, uint8_t(text[i]));
  if (flags & FORMAT_LEFT) putRepeated(stream, ' ', spaces);
}

// The precision caps the length and is also how far the text is read, so a
// precision lets a caller print an unterminated array.
template <typename Unit>
void putString(TextStream* stream, const Unit* text, const Unit* nullText, int32_t width,
               int32_t precision, uint32_t flags) {
  if (!text) text = nullText;
  int64_t length = 0;
  while ((precision < 0 || length < precision) && text[length] != 0) length++;
  putField(stream, text, length, width, flags);
}

// Integer part of a double too large for 64 bits, exactly: every such double
// is an integer, mantissa x 2^exponent with at most 1024 bits.
void putHugeInteger(TextStream* stream, double value) {
  int exponent = 0;
  const double fraction = frexp(value, &exponent);
  uint64_t mantissa = uint64_t(ldexp(fraction, 53));
  exponent -= 53;
  uint32_t words[34] = {};  // little-endian 32-bit words
  const int wordShift = exponent / 32, bitShift = exponent % 32;
  const uint64_t low = mantissa << bitShift;
  const uint64_t high = bitShift ? mantissa >> (64 - bitShift) : 0;
  words[wordShift] = uint32_t(low);
  words[wordShift + 1] = uint32_t(low >> 32);
  words[wordShift + 2] = uint32_t(high);
  int used = wordShift + 3;
  char digits[320];
  int count = 0;
  while (used > 0) {
    // One division of the whole number by 10^9 per nine digits.
    uint64_t remainder = 0;
    for (int i = used - 1; i >= 0; i--) {
      const uint64_t part = (remainder << 32) | words[i];
      words[i] = uint32_t(part / 1000000000u);
      remainder = part % 1000000000u;
    }
    while (used > 0 && words[used - 1] == 0) used--;
    for (int i = 0; i < 9 && (used > 0 || remainder != 0); i++) {
      digits[count++] = char('0' + remainder % 10);
      remainder /= 10;
    }
  }
  while (count > 0) putByte(stream, uint8_t(digits[--count]));
}

// %f: the integer part, then at most four decimals, each truncated, and no
// decimal point at all when nothing is left over.
void putFixed(TextStream* stream, double value) {
  if (isnan(value)) {
    putText(stream, "nan");
    return;
  }
  if (value < 0) {
    putByte(stream, '-');
    value = -value;
  }
  if (isinf(value)) {
    putText(stream, "inf");
    return;
  }
  double whole;
  if (value < 2147483648.0) {
    const int32_t integer = int32_t(value);
    whole = integer;
    formatInteger(stream, uint64_t(integer), 10, -1, -1, 0);
  } else if (value < 18446744073709551616.0) {
    // Past the 32-bit range the integer part is still written in full.
    const uint64_t integer = uint64_t(value);
    whole = double(integer);
    formatInteger(stream, integer, 10, -1, -1, 0);
  } else {
    putHugeInteger(stream, value);
    return;
  }
  double rest = value - whole;
  if (rest == 0) return;
  putByte(stream, '.');
  static const double kScale[4] = {10.0, 100.0, 1000.0, 10000.0};
  for (int k = 0; k < 4; k++) {
    int digit = int(rest * kScale[k]);
    // Rounding in the subtraction can leave the rest a hair off; a digit
    // stays a digit.
    if (digit < 0) digit = 0;
    if (digit > 9) digit = 9;
    putByte(stream, uint8_t('0' + digit));
    rest -= digit / kScale[k];
    if (k < 3 && rest == 0) break;
  }
}

bool isIntegerLetter(uint8_t letter) { return letter != 0 && strchr("Xbdioux", letter) != nullptr; }

}  // namespace

void formatInteger(TextStream* stream, uint64_t value, int radix, int32_t width, int32_t precision,
                   uint32_t flags) {
  if (radix < 2 || radix > 36) radix = 10;
  if (flags & FORMAT_LEFT) flags &= ~uint32_t(FORMAT_ZERO);
  const uint8_t pad = (flags & FORMAT_ZERO) ? '0' : ' ';
  const char* table = (flags & FORMAT_UPPER) ? kDigitsUpper : kDigitsLower;

  uint8_t sign = 0;
  uint64_t magnitude = value;
  if (flags & FORMAT_SIGNED) {
    if (int64_t(value) < 0) {
      sign = '-';
      magnitude = 0 - value;
    } else if (flags & FORMAT_PLUS) {
      sign = '+';
    } else if (flags & FORMAT_SPACE) {
      sign = ' ';
    }
  }
  const bool alternate = (flags & FORMAT_ALTERNATE) && (radix == 8 || radix == 16);
  int64_t columns = sign ? 1 : 0;
  if (alternate) columns += radix == 16 ? 2 : 1;

  char digits[64];
  int digitCount = 0;
  do {
    digits[digitCount++] = table[magnitude % unsigned(radix)];
    magnitude /= unsigned(radix);
  } while (magnitude != 0);

  const int64_t field = precision > digitCount ? precision : digitCount;
  int64_t padding = int64_t(width) - columns - field;

  if (!(flags & (FORMAT_LEFT | FORMAT_ZERO))) {
    putRepeated(stream, ' ', padding);
    padding = 0;
  }
  if (sign) putByte(stream, sign);
  if (alternate) {
    putByte(stream, '0');
    if (radix == 16) putByte(stream, uint8_t(table[kPrefixLetter]));
  }
  if (!(flags & FORMAT_LEFT)) {
    putRepeated(stream, pad, padding);
    padding = 0;
  }
  putRepeated(stream, '0', field - digitCount);
  while (digitCount > 0) putByte(stream, uint8_t(digits[--digitCount]));
  if (flags & FORMAT_LEFT) putRepeated(stream, ' ', padding);
}

int formatEngine(TextStream* stream, const char* format, va_list arguments) {
  const uint32_t startCount = stream->count;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(format ? format : "");

  while (*p) {
    if (*p != '%') {
      putByte(stream, *p++);
      continue;
    }
    p++;

    uint32_t flags = 0;
    for (;; p++) {
      if (*p == ' ') flags |= FORMAT_SPACE;
      else if (*p == '#') flags |= FORMAT_ALTERNATE;
      else if (*p == '+') flags |= FORMAT_PLUS;
      else if (*p == '-') flags |= FORMAT_LEFT;
      else if (*p == '0') flags |= FORMAT_ZERO;
      else break;
    }

    int32_t width = -1;
    if (*p == '*') {
      p++;
      const int given = va_arg(arguments, int);
      if (given < 0) {
        flags |= FORMAT_LEFT;
        width = given == INT_MIN ? INT32_MAX : -given;
      } else {
        width = given;
      }
    } else if (*p >= '0' && *p <= '9') {
      width = readDecimal(&p);
    }

    int32_t precision = -1;
    if (*p == '.') {
      p++;
      if (*p == '*') {
        p++;
        const int given = va_arg(arguments, int);
        precision = given < 0 ? 0 : given;
      } else {
        precision = readDecimal(&p);
      }
    }

    // 'L' stands for every 64-bit length: L, ll, hl, wl, Ll and I64 (with
    // or without a further l).
    uint8_t length = 0;
    if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'w') {
      length = *p++;
    } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
      length = 'L';
      p += 3;
    } else if (*p == 'Z' && isIntegerLetter(p[1])) {
      p++;  // accepted before integer conversions, and means nothing
    }
    if (length && *p == 'l') {
      length = 'L';
      p++;
    }

    if (*p == 0) {
      putByte(stream, '%');
      break;
    }
    const uint8_t letter = *p++;
    const bool wide64 = length == 'L';

    switch (letter) {
      case 'd':
      case 'i': {
        const int64_t value = wide64 ? int64_t(va_arg(arguments, long long)) : int64_t(va_arg(arguments, int));
        formatInteger(stream, uint64_t(value), 10, width, precision, flags | FORMAT_SIGNED);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b': {
        const uint64_t value = wide64 ? uint64_t(va_arg(arguments, unsigned long long))
                                      : uint64_t(va_arg(arguments, unsigned int));
        int radix = 10;
        if (letter == 'o') radix = 8;
        if (letter == 'x' || letter == 'X') radix = 16;
        if (letter == 'b') radix = 2;
        if (letter == 'X') flags |= FORMAT_UPPER;
        formatInteger(stream, value, radix, width, precision, flags);
        break;
      }
      case 'p':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        const uintptr_t value = uintptr_t(va_arg(arguments, void*));
        putByte(stream, '0');
        putByte(stream, 'x');
        if (width < 0) {
          width = 8;
          flags |= FORMAT_ZERO;
        }
        formatInteger(stream, uint64_t(value), 16, width, precision, flags);
        break;
      }
      case 'f':
        putFixed(stream, va_arg(arguments, double));
        break;
      case 'c':
      case 'C': {
        const uint8_t byte = uint8_t(va_arg(arguments, int));
        putField(stream, &byte, 1, width, flags);
        break;
      }
      case 's':
        if (length == 'l' || length == 'w') {
          putString(stream, va_arg(arguments, const uint16_t*), kNullWide, width, precision, flags);
        } else {
          putString(stream, reinterpret_cast<const uint8_t*>(va_arg(arguments, const char*)), kNullText, width,
                    precision, flags);
        }
        break;
      case 'S':
        if (length == 'h') {
          putString(stream, reinterpret_cast<const uint8_t*>(va_arg(arguments, const char*)), kNullText, width,
                    precision, flags);
        } else {
          putString(stream, va_arg(arguments, const uint16_t*), kNullWide, width, precision, flags);
        }
        break;
      case 'n': {
        int* target = va_arg(arguments, int*);
        if (target) *target = 0;
        break;
      }
      case '%':
        putByte(stream, '%');
        break;
      default:
        putByte(stream, '%');
        putByte(stream, letter);
        break;
    }
  }

  putByte(stream, 0);
  return int(stream->count - startCount) - 1;
}

int formatTextNV(char* buffer, uint32_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  TextStream stream = {reinterpret_cast<uint8_t*>(buffer), size, 0, STREAM_BOUNDED, -1};
  formatEngine(&stream, format, arguments);
  if (stream.count != size) return int(stream.count) - 1;
  // Full: the terminator may have been the byte that did not fit.
  buffer[size - 1] = 0;
  return int(size - 1);
}

int formatTextN(char* buffer, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = formatTextNV(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

int formatText(char* buffer, const char* format, ...) {
  TextStream stream = {reinterpret_cast<uint8_t*>(buffer), 0, 0, STREAM_UNBOUNDED, -1};
  va_list arguments;
  va_start(arguments, format);
  const int result = formatEngine(&stream, format, arguments);
  va_end(arguments);
  return result;
}

int textCopy(char* destination, const char* source, size_t size) {
  if (size == 0) return 1;
  if (!source) source = "";
  const size_t length = strnlen(source, size);
  const int cut = length >= size ? 1 : 0;
  const size_t copied = cut ? size - 1 : length;
  memcpy(destination, source, copied);
  destination[copied] = 0;
  return cut;
}
