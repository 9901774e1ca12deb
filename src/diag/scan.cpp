// The formatted-input engine. Every failure (mismatch, end of text, a
// conversion that finds nothing, an unusable length) ends the scan with the
// fields assigned so far, so the result is never negative, and fields past
// the failing directive are left as they were.
#include <stdlib.h>
#include <string.h>

#include "diag/format.h"
#include "diag/format_engine.h"
#include "memory/internal.h"

namespace {

// Collected text of a number: at most 254 characters and a terminator.
constexpr int kMaxCollected = 254;

bool isSpace(int byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }
bool isDecimal(int byte) { return byte >= '0' && byte <= '9'; }

int digitValue(int byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return 99;
}

int32_t readDecimal(const uint8_t** cursor) {
  int64_t value = 0;
  const uint8_t* p = *cursor;
  while (isDecimal(*p)) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    p++;
  }
  *cursor = p;
  return int32_t(value);
}

// The text side of one scan, with the running total that %n reports.
struct Input {
  TextStream* stream;
  int32_t taken;

  // The next byte, or -1 at the end of the text (the NUL is never taken).
  int get() {
    if (stream->pushback >= 0) {
      const int byte = stream->pushback;
      stream->pushback = -1;
      taken++;
      return byte;
    }
    const uint8_t byte = *stream->cursor;
    if (byte == 0) return -1;
    stream->cursor++;
    taken++;
    return byte;
  }
  void giveBack(int byte) {
    if (byte < 0) return;
    stream->pushback = byte;
    taken--;
  }
  // False when the text ended during the skip.
  bool skipSpace() {
    int byte;
    do byte = get();
    while (isSpace(byte));
    if (byte < 0) return false;
    giveBack(byte);
    return true;
  }
};

// Counts bytes taken against a field width; 0 means no limit.
struct Width {
  int32_t left;
  bool unlimited;
  explicit Width(int32_t width) : left(width), unlimited(width <= 0) {}
  bool remains() const { return unlimited || left > 0; }
  void take() {
    if (!unlimited) left--;
  }
};

enum class Size { Default, Short, Long, LongLong };

// Where the units of a string conversion go: straight into the caller's
// array, into a block the engine allocates and grows ('a'), or nowhere ('*').
struct Sink {
  uint8_t* out = nullptr;
  size_t units = 0;
  size_t capacity = 0;  // units allocated, allocating sinks only
  int unitSize = 1;
  bool allocate = false;
  bool failed = false;

  void put(uint32_t unit) {
    if (failed || (!out && !allocate)) return;
    if (allocate && units + 1 >= capacity) {
      const size_t grown = capacity ? capacity * 2 : 32;
      void* block = internalRealloc(out, grown * size_t(unitSize));
      if (!block) {
        failed = true;
        return;
      }
      out = static_cast<uint8_t*>(block);
      capacity = grown;
    }
    if (unitSize == 1) {
      out[units] = uint8_t(unit);
    } else {
      const uint16_t wide = uint16_t(unit);
      memcpy(out + units * 2, &wide, 2);
    }
    units++;
  }
  void terminate() { put(0); }
  bool finish(void* target) {
    if (failed) return false;
    if (allocate) memcpy(target, &out, sizeof out);
    return true;
  }
  void discard() {
    if (allocate) internalFree(out);
    out = nullptr;
  }
};

// The rest of one UTF-8 character whose first byte was `lead`. A malformed
// sequence gives U+FFFD; the byte that broke it goes back to the text.
int32_t utf8Rest(Input* in, int lead) {
  int more;
  int32_t codePoint;
  if (lead < 0x80) return lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    codePoint = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < more; i++) {
    const int next = in->get();
    if (next < 0 || (next & 0xC0) != 0x80) {
      in->giveBack(next);
      return 0xFFFD;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  const int32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[more] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0xFFFD;
  return codePoint;
}

void storeInteger(void* target, uint64_t value, Size size) {
  if (size == Size::Short) {
    const uint16_t narrow = uint16_t(value);
    memcpy(target, &narrow, sizeof narrow);
  } else if (size == Size::LongLong) {
    memcpy(target, &value, sizeof value);
  } else {
    const uint32_t word = uint32_t(value);
    memcpy(target, &word, sizeof word);
  }
}

// d, i, u, o, x, X, p. `radix` 0 is %i: the prefix decides. The width counts
// every byte taken, sign and prefix included.
bool scanNumber(Input* in, int radix, int32_t width, bool wide64, char* work, uint64_t* result) {
  Width field(width);
  int collected = 0;
  int byte = in->get();
  if (byte < 0) return false;
  field.take();
  const bool negative = byte == '-';
  if (byte == '+' || byte == '-') {
    work[collected++] = char(byte);
    byte = -1;
    if (field.remains()) {
      byte = in->get();
      if (byte >= 0) field.take();
    }
  }
  int digits = 0;
  if (byte == '0') {
    work[collected++] = '0';
    digits++;
    byte = -1;
    if (field.remains()) {
      byte = in->get();
      if (byte >= 0) field.take();
    }
    if ((radix == 0 || radix == 16) && (byte == 'x' || byte == 'X')) {
      radix = 16;
      byte = -1;
      if (field.remains()) {
        byte = in->get();
        if (byte >= 0) field.take();
      }
    } else if (radix == 0) {
      radix = 8;
    }
  }
  if (radix == 0) radix = 10;

  uint64_t value = 0;
  while (byte >= 0 && digitValue(byte) < radix) {
    if (collected < kMaxCollected) {
      work[collected++] = char(byte);
      value = value * unsigned(radix) + unsigned(digitValue(byte));
      digits++;
    }
    byte = -1;
    if (!field.remains()) break;
    byte = in->get();
    if (byte >= 0) field.take();
  }
  in->giveBack(byte);
  work[collected] = 0;
  if (digits == 0) return false;

  if (!wide64) value &= 0xFFFFFFFFu;
  if (negative) value = 0 - value;
  if (!wide64) value &= 0xFFFFFFFFu;
  *result = value;
  return true;
}

// e, E, f, g, G: sign, digits, point, digits, exponent.
bool scanFloat(Input* in, int32_t width, char* work, double* result) {
  Width field(width);
  int collected = 0;
  int mantissaDigits = 0;
  auto next = [&]() -> int {
    if (!field.remains()) return -1;
    const int byte = in->get();
    if (byte >= 0) field.take();
    return byte;
  };
  auto keep = [&](int byte) {
    if (collected < kMaxCollected) work[collected++] = char(byte);
  };
  int byte = next();
  if (byte == '+' || byte == '-') {
    keep(byte);
    byte = next();
  }
  while (isDecimal(byte)) {
    keep(byte);
    mantissaDigits++;
    byte = next();
  }
  if (byte == '.') {
    keep(byte);
    byte = next();
    while (isDecimal(byte)) {
      keep(byte);
      mantissaDigits++;
      byte = next();
    }
  }
  if (mantissaDigits > 0 && (byte == 'e' || byte == 'E')) {
    keep(byte);
    byte = next();
    if (byte == '+' || byte == '-') {
      keep(byte);
      byte = next();
    }
    while (isDecimal(byte)) {
      keep(byte);
      byte = next();
    }
  }
  in->giveBack(byte);
  work[collected] = 0;
  if (mantissaDigits == 0) return false;
  // A dangling exponent letter or sign is simply not part of the number.
  *result = strtod(work, nullptr);
  return true;
}

// Builds the membership table of a scan set from the text after '['; returns
// the byte after the closing ']', or null when the format ended first.
const uint8_t* readScanSet(const uint8_t* p, uint8_t* members, bool* inverted) {
  memset(members, 0, 256);
  *inverted = false;
  if (*p == '^') {
    *inverted = true;
    p++;
  }
  const uint8_t* first = p;
  if (*p == ']' || *p == '-') members[*p++] = 1;
  while (*p && *p != ']') {
    // A '-' between two bytes, the second not smaller, is the range of
    // both. The end byte is read again next, so in "---z" the third '-'
    // starts a range of its own.
    if (*p == '-' && p > first && p[1] != 0 && p[1] != ']' && p[1] >= p[-1]) {
      for (int byte = p[-1]; byte <= p[1]; byte++) members[byte] = 1;
    } else {
      members[*p] = 1;
    }
    p++;
  }
  if (!*p) return nullptr;
  if (*inverted)
    for (int byte = 0; byte < 256; byte++) members[byte] = !members[byte];
  return p + 1;
}

enum class TextKind { Word, Characters, Set };

// s, c and [ in their narrow and wide forms. Narrow forms count bytes; wide
// forms read UTF-8, count characters and store one 16-bit unit for each, so
// that a width sizes a wide array exactly as it does a narrow one. A
// character beyond 16 bits is stored as U+FFFD rather than as two units.
bool scanTextField(Input* in, TextKind kind, bool wide, int32_t width, const uint8_t* members, bool inverted,
                   Sink* sink) {
  Width field(width);
  const int32_t wanted = width > 0 ? width : 1;
  int32_t taken = 0;
  for (;;) {
    if (kind == TextKind::Characters ? taken >= wanted : !field.remains()) break;
    const int byte = in->get();
    if (byte < 0) break;
    bool belongs = true;
    if (kind == TextKind::Word) belongs = !isSpace(byte);
    // The set's table is of bytes; a wide set takes a character of more
    // than one byte only when it is inverted.
    if (kind == TextKind::Set) belongs = wide && byte >= 0x80 ? inverted : members[byte] != 0;
    if (!belongs) {
      in->giveBack(byte);
      break;
    }
    if (wide) {
      const int32_t codePoint = utf8Rest(in, byte);
      sink->put(codePoint > 0xFFFF ? 0xFFFD : uint32_t(codePoint));
    } else {
      sink->put(uint32_t(byte));
    }
    taken++;
    field.take();
  }
  if (taken == 0) return false;
  if (kind != TextKind::Characters) sink->terminate();
  return true;
}

}  // namespace

int scanEngine(TextStream* stream, const char* format, va_list arguments) {
  Input in = {stream, 0};
  // One conversion at a time: a scan set's table or a number's text.
  uint8_t work[256];
  int assigned = 0;
  bool spacePending = false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(format ? format : "");

  while (*p) {
    if (isSpace(*p)) {
      spacePending = true;
      p++;
      continue;
    }
    if (*p != '%') {
      if (spacePending) in.skipSpace();
      spacePending = false;
      const int byte = in.get();
      if (byte != *p) {
        in.giveBack(byte);
        break;
      }
      p++;
      continue;
    }
    p++;

    // An argument position is accepted and ignored: arguments are taken in order.
    const uint8_t* digits = p;
    while (isDecimal(*p)) p++;
    if (p != digits && *p == '$') {
      p++;
    } else {
      p = digits;
    }
    bool suppress = false;
    for (;; p++) {
      if (*p == '*') suppress = true;
      else if (*p != '\'') break;
    }
    const int32_t width = readDecimal(&p);

    Size size = Size::Default;
    bool anyLength = false, allocate = false, badLength = false;
    for (;; p++) {
      if (*p == 'h') {
        badLength = anyLength;
        size = Size::Short;
      } else if (*p == 'l') {
        badLength = size == Size::Short || size == Size::LongLong;
        size = size == Size::Long ? Size::LongLong : Size::Long;
      } else if (*p == 'L' || *p == 'q') {
        size = Size::LongLong;
      } else if (*p == 'a') {
        badLength = anyLength;
        allocate = true;
      } else {
        break;
      }
      anyLength = true;
      if (badLength) break;
    }
    if (badLength || *p == 0) break;
    const uint8_t letter = *p++;
    const bool wideText =
        letter == 'C' || letter == 'S' || ((letter == 'c' || letter == 's' || letter == '[') && size == Size::Long);

    const bool keepsSpace = letter == 'c' || letter == 'C' || letter == '[' || letter == 'n';
    if (!keepsSpace || spacePending) {
      if (!in.skipSpace()) break;
    }
    spacePending = false;

    if (letter == '%') {
      const int byte = in.get();
      if (byte != '%') {
        in.giveBack(byte);
        break;
      }
      continue;
    }

    if (letter == 'n') {
      if (!suppress) storeInteger(va_arg(arguments, void*), uint64_t(int64_t(in.taken)), size);
      continue;
    }

    int radix = -1;
    switch (letter) {
      case 'd':
      case 'u':
        radix = 10;
        break;
      case 'i':
        radix = 0;
        break;
      case 'o':
        radix = 8;
        break;
      case 'x':
      case 'X':
      case 'p':
        radix = 16;
        break;
      default:
        break;
    }
    if (radix >= 0) {
      const bool wide64 = size == Size::LongLong && letter != 'p';
      uint64_t value = 0;
      if (!scanNumber(&in, radix, width, wide64, reinterpret_cast<char*>(work), &value)) break;
      if (!suppress) {
        storeInteger(va_arg(arguments, void*), value, letter == 'p' ? Size::Default : size);
        assigned++;
      }
      continue;
    }

    if (letter == 'e' || letter == 'E' || letter == 'f' || letter == 'g' || letter == 'G') {
      double value = 0;
      if (!scanFloat(&in, width, reinterpret_cast<char*>(work), &value)) break;
      if (!suppress) {
        void* target = va_arg(arguments, void*);
        if (size == Size::Long || size == Size::LongLong) {
          memcpy(target, &value, sizeof value);
        } else {
          const float single = float(value);
          memcpy(target, &single, sizeof single);
        }
        assigned++;
      }
      continue;
    }

    TextKind kind;
    bool inverted = false;
    if (letter == 's' || letter == 'S') {
      kind = TextKind::Word;
    } else if (letter == 'c' || letter == 'C') {
      kind = TextKind::Characters;
    } else if (letter == '[') {
      kind = TextKind::Set;
      p = readScanSet(p, work, &inverted);
      if (!p) break;
    } else {
      break;  // no such conversion
    }

    Sink sink;
    sink.unitSize = wideText ? 2 : 1;
    void* target = suppress ? nullptr : va_arg(arguments, void*);
    if (target) {
      if (allocate) sink.allocate = true;
      else sink.out = static_cast<uint8_t*>(target);
    }
    if (!scanTextField(&in, kind, wideText, width, work, inverted, &sink) || !sink.finish(target)) {
      sink.discard();
      break;
    }
    if (!suppress) assigned++;
  }
  return assigned;
}

int scanText(const char* text, const char* format, ...) {
  TextStream stream = {const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(text ? text : "")), 0, 0,
                       STREAM_UNBOUNDED, -1};
  va_list arguments;
  va_start(arguments, format);
  const int assigned = scanEngine(&stream, format, arguments);
  va_end(arguments);
  return assigned;
}
