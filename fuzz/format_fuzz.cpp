// Both text engines under libFuzzer. Every buffer is a heap block of exactly
// the size the engine is told (or the largest text the case can produce),
// so the address sanitizer sees any byte written beyond it.
//
// A fuzzer cannot hand arbitrary variadic arguments to a format it does not
// understand, so each side is driven soundly:
// - output: the format is built from the fuzzer's bytes piece by piece
//   (literal text, conversions with any flags, widths, '*', precisions,
//   lengths and letters, unknown conversions, an unfinished one at the end),
//   and the builder records the exact argument each conversion reads;
// - input with a format from the fuzzer: every argument is a pointer to a
//   block large enough for anything a conversion can store from this text,
//   one per '%' (all the engine can take);
// - input with fixed formats (the host's own among them, and the allocating
//   'a' forms, whose blocks are freed here): the text comes from the fuzzer
//   and every destination has its exact size;
// - round trips: a value formatted and scanned back is the same value.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "argument_list.h"
#include "diag/format.h"
#include "memory/internal.h"

namespace {

constexpr unsigned kKinds = Argument::Int | Argument::LongLong | Argument::Double | Argument::Text |
                            Argument::Wide | Argument::IntTarget;
constexpr int kMaxArguments = 4;
constexpr int kMaxField = 300;  // widths and precisions, so formatText's output has a known bound

#define CHECK(condition) \
  do {                   \
    if (!(condition)) __builtin_trap(); \
  } while (0)

struct OutputCase {
  std::string format;
  std::vector<Argument> arguments;
  size_t bound = 0;  // the most formatText can store, terminator not included
  std::deque<std::string> texts;
  std::deque<std::vector<uint16_t>> wides;
  std::deque<int> targets;
};

// Bytes that mean something inside a conversion; an unknown conversion
// letter is any other byte.
bool meaningful(uint8_t byte) {
  return byte == 0 || strchr("diuoxXbpeEgGfcCsSn%-+ #0123456789.*hlLwIZ", byte) != nullptr;
}

class OutputBuilder {
 public:
  explicit OutputBuilder(FuzzedDataProvider* data) : data_(*data) {}

  void build(OutputCase* out) {
    out_ = out;
    for (int pieces = 0; pieces < 48 && data_.remaining_bytes() > 0; pieces++) {
      switch (data_.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1:
        case 2:
          literal();
          break;
        case 3:
          percent();
          break;
        case 4:
          unknown();
          break;
        case 5:
          unfinished();
          return;  // only at the very end
        default:
          conversion();
          break;
      }
    }
  }

 private:
  void literal() {
    const std::string bytes = data_.ConsumeRandomLengthString(12);
    for (char byte : bytes) {
      if (byte == 0) continue;
      out_->format += byte;
      if (byte == '%') out_->format += '%';
      out_->bound += 1;
    }
  }

  std::string flags() {
    std::string text;
    for (int n = data_.ConsumeIntegralInRange(0, 4); n > 0; n--) text += " #+-0"[data_.ConsumeIntegralInRange(0, 4)];
    return text;
  }

  // Width and precision written as digits, '*' or nothing; returns the
  // width or precision the engine will use (-1 for none).
  int field(bool precision, bool allowStar) {
    const int kind = data_.ConsumeIntegralInRange(0, 3);
    if (precision && kind == 0) return -1;
    if (!precision && kind == 0) return -1;
    if (precision) out_->format += '.';
    if (kind == 1) return precision ? 0 : -1;
    if (kind == 2 || !allowStar) {
      const int value = data_.ConsumeIntegralInRange(0, kMaxField);
      if (!precision && value == 0) return -1;  // "0" is the zero flag
      out_->format += std::to_string(value);
      return value;
    }
    out_->format += '*';
    const int value = data_.ConsumeIntegralInRange(-kMaxField, kMaxField);
    out_->arguments.push_back(Argument::ofInt(value));
    if (precision) return value < 0 ? 0 : value;
    return value < 0 ? -value : value;
  }

  void percent() {
    out_->format += '%' + flags();
    field(false, false);
    out_->format += '%';
    out_->bound += 1;
  }

  void unknown() {
    const uint8_t letter = data_.ConsumeIntegral<uint8_t>();
    if (meaningful(letter)) return;
    out_->format += '%' + flags();
    field(false, false);
    field(true, false);
    static const char* kLengths[] = {"", "h", "l", "L", "w", "ll", "I64"};
    out_->format += kLengths[data_.ConsumeIntegralInRange(0, 6)];
    out_->format += char(letter);
    out_->bound += 2;
  }

  void unfinished() {
    out_->format += '%' + flags();
    field(false, false);
    field(true, false);
    static const char* kLengths[] = {"", "h", "l", "ll", "I64", "I64l", "w"};
    out_->format += kLengths[data_.ConsumeIntegralInRange(0, 6)];
    out_->bound += 1;
  }

  void conversion() {
    static const char kLetters[] = "diuoxXbpeEgGfcCsSn";
    const char letter = kLetters[data_.ConsumeIntegralInRange<size_t>(0, sizeof kLetters - 2)];
    const bool integer = strchr("diuoxXb", letter) != nullptr;
    const size_t mark = out_->format.size();
    const size_t arguments = out_->arguments.size();
    const size_t targets = out_->targets.size();

    out_->format += '%' + flags();
    const int width = field(false, true);
    const int precision = field(true, true);

    // Lengths as the engine sees them: 'L' for every 64-bit spelling.
    static const char* kLengths[] = {"", "h", "l", "L", "w", "ll", "hl", "wl", "Ll", "I64", "I64l", "Z"};
    static const char kSeen[] = {0, 'h', 'l', 'L', 'w', 'L', 'L', 'L', 'L', 'L', 'L', 0};
    int lengthIndex = data_.ConsumeIntegralInRange(0, 11);
    if (lengthIndex == 11 && !integer) lengthIndex = 0;  // Z only before integer letters
    out_->format += kLengths[lengthIndex];
    const char length = kSeen[lengthIndex];
    out_->format += letter;

    const int shown = std::max({width, precision, 0});
    if (integer) {
      out_->arguments.push_back(length == 'L' ? Argument::ofLongLong(data_.ConsumeIntegral<long long>())
                                              : Argument::ofInt(data_.ConsumeIntegral<int>()));
      out_->bound += size_t(shown) + 70;
    } else if (strchr("peEgG", letter)) {
      out_->arguments.push_back(Argument::ofText(text()));
      out_->bound += size_t(std::max(shown, 8)) + 24;
    } else if (letter == 'f') {
      double value = 0;
      const std::vector<uint8_t> bits = data_.ConsumeBytes<uint8_t>(sizeof value);
      if (!bits.empty()) memcpy(&value, bits.data(), bits.size());
      out_->arguments.push_back(Argument::ofDouble(value));
      out_->bound += 340;
    } else if (letter == 'c' || letter == 'C') {
      out_->arguments.push_back(Argument::ofInt(data_.ConsumeIntegral<int>()));
      out_->bound += size_t(std::max(width, 1));
    } else if (letter == 'n') {
      out_->targets.push_back(-1);
      out_->arguments.push_back(Argument::ofTarget(&out_->targets.back()));
    } else {
      const bool wide = letter == 's' ? (length == 'l' || length == 'w') : length != 'h';
      size_t textLength = 0;
      if (wide) {
        out_->arguments.push_back(Argument::ofWide(wideText(&textLength)));
      } else {
        const char* narrow = text();
        textLength = narrow ? strlen(narrow) : 6;
        out_->arguments.push_back(Argument::ofText(narrow));
      }
      out_->bound += std::max(size_t(std::max(width, 0)), textLength);
    }

    // Past the arguments a call can pass, the conversion is taken back.
    if (out_->arguments.size() > size_t(kMaxArguments)) {
      out_->format.resize(mark);
      out_->arguments.resize(arguments);
      out_->targets.resize(targets);
    }
  }

  const char* text() {
    if (data_.ConsumeIntegralInRange(0, 15) == 0) return nullptr;
    out_->texts.push_back(data_.ConsumeRandomLengthString(64));
    return out_->texts.back().c_str();
  }
  const uint16_t* wideText(size_t* length) {
    if (data_.ConsumeIntegralInRange(0, 15) == 0) {
      *length = 6;
      return nullptr;
    }
    std::vector<uint16_t> units;
    for (int n = data_.ConsumeIntegralInRange(0, 32); n > 0; n--) {
      const uint16_t unit = data_.ConsumeIntegral<uint16_t>();
      if (unit == 0) break;
      units.push_back(unit);
    }
    *length = units.size();
    units.push_back(0);
    out_->wides.push_back(std::move(units));
    return out_->wides.back().data();
  }

  FuzzedDataProvider& data_;
  OutputCase* out_ = nullptr;
};

void fuzzOutput(FuzzedDataProvider* data) {
  const uint32_t size = data->ConsumeIntegralInRange<uint32_t>(0, 300);
  OutputCase c;
  OutputBuilder(data).build(&c);
  const char* format = c.format.c_str();

  std::unique_ptr<char[]> bounded(new char[size]);
  std::unique_ptr<char[]> unbounded(new char[c.bound + 1]);
  std::unique_ptr<char[]> full(new char[c.bound + 1]);
  int boundedResult = 0, unboundedResult = 0, fullResult = 0;
  callWithArguments<kKinds, kMaxArguments>(
      [&](auto... a) {
        boundedResult = formatTextN(bounded.get(), size, format, a...);
        unboundedResult = formatText(unbounded.get(), format, a...);
        fullResult = formatTextN(full.get(), uint32_t(c.bound + 1), format, a...);
        return 0;
      },
      c.arguments);

  CHECK(unboundedResult >= 0 && size_t(unboundedResult) <= c.bound);
  CHECK(unbounded[unboundedResult] == 0);
  CHECK(fullResult == unboundedResult);
  CHECK(memcmp(full.get(), unbounded.get(), size_t(unboundedResult) + 1) == 0);
  if (size == 0) {
    CHECK(boundedResult == -1);
  } else {
    const int fits = std::min(unboundedResult, int(size) - 1);
    CHECK(boundedResult == fits);
    CHECK(bounded[fits] == 0);
    CHECK(memcmp(bounded.get(), unbounded.get(), size_t(fits)) == 0);
  }
  for (int target : c.targets) CHECK(target == 0);
}

void fuzzScanFormat(FuzzedDataProvider* data) {
  constexpr int kMaxTargets = 16;
  std::string format = data->ConsumeRandomLengthString(128);
  const std::string text = data->ConsumeRemainingBytesAsString();
  // 'a' allocates; the fixed formats cover it with destinations this
  // harness knows how to free.
  std::replace(format.begin(), format.end(), 'a', 'q');
  const long conversions = std::count(format.begin(), format.end(), '%');
  if (conversions > kMaxTargets) return;

  const size_t textLength = strlen(text.c_str());
  const size_t blockSize = 2 * (textLength + 1) + 16;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  void* t[kMaxTargets];
  for (int i = 0; i < kMaxTargets; i++) {
    blocks.emplace_back(new uint8_t[blockSize]());
    t[i] = blocks.back().get();
  }
  const int assigned = scanText(text.c_str(), format.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                                t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]);
  CHECK(assigned >= 0 && assigned <= conversions);
}

// Destinations of the fixed formats, each exactly its size.
enum Kind { I16, I32, I64, F32, F64, BYTES, UNITS, TEXT, WIDE, ALLOC };
struct Destination {
  Kind kind;
  size_t count;  // BYTES and UNITS: elements
};
struct FixedFormat {
  const char* format;
  int assigning;  // conversions that count as fields
  std::vector<Destination> destinations;
};

void fuzzScanText(FuzzedDataProvider* data) {
  static const std::vector<FixedFormat> kFormats = {
      {" %129[^= ] = %129c", 2, {{BYTES, 130}, {BYTES, 129}}},
      {" %15[^, ]%n", 1, {{BYTES, 16}, {I32, 0}}},
      {"%d %i %u %x %o %X %p%n", 7, {{I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}}},
      {"%hd %hi %hu %hx%hn", 4, {{I16, 0}, {I16, 0}, {I16, 0}, {I16, 0}, {I16, 0}}},
      {"%lld %Li %qu %llx%lln", 4, {{I64, 0}, {I64, 0}, {I64, 0}, {I64, 0}, {I64, 0}}},
      {"%s%n %c %5c %[a-z0-9] %[^\n]", 5, {{TEXT, 0}, {I32, 0}, {BYTES, 1}, {BYTES, 5}, {TEXT, 0}, {TEXT, 0}}},
      {"%7s%3[^]-]%*d%2c", 3, {{BYTES, 8}, {BYTES, 4}, {BYTES, 2}}},
      {"%as %a[^,] %3ac %als", 4, {{ALLOC, 0}, {ALLOC, 0}, {ALLOC, 0}, {ALLOC, 0}}},
      {"%ls %lc %3C %4l[^ ] %S", 5, {{WIDE, 0}, {UNITS, 1}, {UNITS, 3}, {UNITS, 5}, {WIDE, 0}}},
      {"%f %lf %e %g %3E %G", 6, {{F32, 0}, {F64, 0}, {F32, 0}, {F32, 0}, {F32, 0}, {F32, 0}}},
      {"%*d %*s %*c %*[a-z] %d", 1, {{I32, 0}}},
      {"ExtraDrive%d_ID=%129[^\n]", 2, {{I32, 0}, {BYTES, 130}}},
      {"%2$d %1$9s %'d", 3, {{I32, 0}, {BYTES, 10}, {I32, 0}}},
  };
  const FixedFormat& fixed = kFormats[data->ConsumeIntegralInRange<size_t>(0, kFormats.size() - 1)];
  const std::string text = data->ConsumeRemainingBytesAsString();
  const size_t textLength = strlen(text.c_str());

  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<void*> allocated(fixed.destinations.size(), nullptr);
  void* t[8] = {};
  for (size_t i = 0; i < fixed.destinations.size(); i++) {
    const Destination& d = fixed.destinations[i];
    size_t bytes = 0;
    switch (d.kind) {
      case I16: bytes = 2; break;
      case I32: bytes = 4; break;
      case I64: bytes = 8; break;
      case F32: bytes = 4; break;
      case F64: bytes = 8; break;
      case BYTES: bytes = d.count; break;
      case UNITS: bytes = 2 * d.count; break;
      case TEXT: bytes = textLength + 1; break;
      case WIDE: bytes = 2 * (textLength + 1); break;
      case ALLOC: break;
    }
    if (d.kind == ALLOC) {
      t[i] = &allocated[i];
    } else {
      blocks.emplace_back(new uint8_t[bytes]());
      t[i] = blocks.back().get();
    }
  }
  const int assigned = scanText(text.c_str(), fixed.format, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
  CHECK(assigned >= 0 && assigned <= fixed.assigning);
  for (size_t i = 0; i < allocated.size(); i++) {
    if (!allocated[i]) continue;
    CHECK(int(i) < assigned);  // a block only for a field that was assigned
    internalFree(allocated[i]);
  }
}

void fuzzRoundTrip(FuzzedDataProvider* data) {
  const int32_t value = data->ConsumeIntegral<int32_t>();
  const int64_t wide = data->ConsumeIntegral<int64_t>();
  char text[80];
  int32_t back = 0;
  int64_t wideBack = 0;
  struct Pair {
    const char* out;
    const char* in;
  };
  static const Pair kNarrow[] = {{"%d", "%d"},   {"%+d", "%i"},  {"%x", "%x"}, {"%#X", "%i"},
                                 {"%#o", "%i"},  {"%o", "%o"},   {"%u", "%u"}, {"%010d", "%d"},
                                 {"%-12d|", "%d|"}, {"% d", "%d"}};
  for (const Pair& pair : kNarrow) {
    formatText(text, pair.out, value);
    CHECK(scanText(text, pair.in, &back) == 1);
    CHECK(back == value);
  }
  static const Pair kWide[] = {{"%lld", "%lld"}, {"%llx", "%llx"}, {"%#I64o", "%lli"}, {"%I64u", "%llu"}};
  for (const Pair& pair : kWide) {
    formatText(text, pair.out, (long long)wide);
    CHECK(scanText(text, pair.in, &wideBack) == 1);
    CHECK(wideBack == wide);
  }
  // A word without white space or 0xFF comes back as it went out.
  std::string word = data->ConsumeRandomLengthString(40);
  word.erase(std::remove_if(word.begin(), word.end(),
                            [](char c) { return c == 0 || c == char(0xFF) || c == ' ' || (c >= 9 && c <= 13); }),
             word.end());
  if (word.empty()) return;
  char formatted[48], scanned[48];
  CHECK(formatTextN(formatted, sizeof formatted, "<%s>", word.c_str()) == int(word.size()) + 2);
  CHECK(scanText(formatted, "<%47s", scanned) == 1);
  CHECK(strlen(scanned) == word.size() + 1 && memcmp(scanned, word.data(), word.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      fuzzOutput(&data);
      break;
    case 1:
      fuzzScanFormat(&data);
      break;
    case 2:
      fuzzScanText(&data);
      break;
    default:
      fuzzRoundTrip(&data);
      break;
  }
  return 0;
}
