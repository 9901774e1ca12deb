// Our engines beside the platform's snprintf and sscanf, over generated
// cases, for the conversions where the two sets of rules agree.
//
// Where our rules differ on purpose, the case is not compared (the tables in
// format_test.cpp and scan_test.cpp hold those):
// - the bounded result is what was stored, not what was needed (compared
//   against min(needed, size - 1) instead);
// - a precision does not cancel the zero flag (%05.3d of 7 is 00007);
// - the value 0 always writes the digit 0 (%.0d);
// - the alternate form always writes its prefix: %#x of 0 is 0x0, %#o of 0
//   is 00, and %#.4o of 8 is 00010 where C makes the precision hold the 0;
// - %#b adds nothing (C writes 0b);
// - 'h' and 'l' take an int and do not narrow it (only ll/L/I64 are 64-bit);
// - the byte 0xFF is never stored;
// - a null string is written as <NULL>;
// - a negative '*' precision is 0, not "none";
// - %n stores 0, %f truncates to four decimals, e/E/g/G print like %p;
// - a scan never returns a negative count (sscanf's EOF is compared as 0);
// - a scanned number beyond 32 bits wraps (the platform saturates where
//   long is 32-bit), so generated texts keep their numbers small;
// - flags C leaves undefined (# on d, i, u, c, s; 0 on c, s; a precision on
//   c) are not generated.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "argument_list.h"
#include "diag/format.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

constexpr unsigned kFormatKinds = Argument::Int | Argument::LongLong | Argument::Text;
constexpr int kMaxFormatArguments = 6;  // two conversions, each with '*' width and precision

bool platformHasBinary() {
  char buffer[8];
  const char* probe = "%b";  // not a literal: older compilers reject %b
  return snprintf(buffer, sizeof buffer, probe, 5) == 3 && strcmp(buffer, "101") == 0;
}

struct FormatCase {
  std::string format;
  std::vector<Argument> arguments;
  std::vector<std::string> texts;  // owned strings the arguments point into
};

class FormatGenerator {
 public:
  explicit FormatGenerator(uint32_t seed) : random_(seed), binary_(platformHasBinary()) {}

  // False when the conversion drawn is one where our rules differ on purpose.
  bool next(FormatCase* out) {
    out->format.clear();
    out->arguments.clear();
    out->texts.clear();
    out->texts.reserve(4);
    literal(out);
    const int conversions = 1 + int(below(2));
    for (int i = 0; i < conversions; i++) {
      if (!conversion(out)) return false;
      literal(out);
    }
    return true;
  }

 private:
  uint32_t below(uint32_t n) { return uint32_t(random_() % n); }
  bool chance(int percent) { return below(100) < uint32_t(percent); }

  void literal(FormatCase* out) {
    static const char kAlphabet[] = "ab =:/_-.,\t";
    for (int n = int(below(4)); n > 0; n--) out->format += kAlphabet[below(sizeof kAlphabet - 1)];
  }

  int intValue() {
    switch (below(6)) {
      case 0: return 0;
      case 1: return int(below(3)) - 1;
      case 2: return INT32_MIN;
      case 3: return INT32_MAX;
      case 4: return int(below(2000)) - 1000;
      default: return int(random_());
    }
  }
  long long longValue() {
    switch (below(5)) {
      case 0: return 0;
      case 1: return INT64_MIN;
      case 2: return INT64_MAX;
      case 3: return (long long)(below(2000)) - 1000;
      default: return (long long)((uint64_t(random_()) << 32) | random_());
    }
  }
  std::string textValue() {
    std::string text;
    for (int n = int(below(31)); n > 0; n--) {
      int byte = chance(80) ? 32 + int(below(95)) : 1 + int(below(254));
      if (byte == 0xFF) byte = 'y';
      text += char(byte);
    }
    return text;
  }

  bool conversion(FormatCase* out) {
    static const char kLetters[] = "diuoxXcsb";
    const char letter = kLetters[below(binary_ ? 9 : 8)];
    const bool integer = strchr("diuoxXb", letter) != nullptr;

    bool alternate = false, zero = false, left = false;
    std::string conversion = "%";
    for (int n = int(below(4)); n > 0; n--) {
      const char flag = " #+-0"[below(5)];
      if (flag == '#' && !(letter == 'o' || letter == 'x' || letter == 'X')) continue;
      if (flag == '0' && !integer) continue;
      alternate |= flag == '#';
      zero |= flag == '0';
      left |= flag == '-';
      conversion += flag;
    }
    std::vector<Argument> stars;
    const uint32_t widthKind = below(100);
    if (widthKind < 45) {
      conversion += std::to_string(1 + below(25));
    } else if (widthKind < 65) {
      conversion += '*';
      const int width = int(below(51)) - 25;
      left |= width < 0;
      stars.push_back(Argument::ofInt(width));
    }
    int precision = -1;
    if (letter != 'c') {
      const uint32_t precisionKind = below(100);
      if (precisionKind < 10) {
        conversion += '.';
        precision = 0;
      } else if (precisionKind < 45) {
        precision = int(below(26));
        conversion += '.' + std::to_string(precision);
      } else if (precisionKind < 60) {
        precision = int(below(26));
        conversion += ".*";
        stars.push_back(Argument::ofInt(precision));
      }
    }
    const bool longLong = integer && chance(30);
    if (longLong) conversion += "ll";
    conversion += letter;

    Argument value = Argument::ofInt(0);
    bool isZero = false;
    if (letter == 'c') {
      int byte = intValue();
      if ((byte & 0xFF) == 0xFF) byte = 'c';
      value = Argument::ofInt(byte);
    } else if (letter == 's') {
      out->texts.push_back(textValue());
      value = Argument::ofText(out->texts.back().c_str());
    } else if (longLong) {
      value = Argument::ofLongLong(longValue());
      isZero = value.wide == 0;
    } else {
      value = Argument::ofInt(intValue());
      isZero = value.integer == 0;
    }

    if (integer && precision >= 0 && zero && !left) return false;
    if (integer && precision == 0 && isZero) return false;
    if (alternate && isZero) return false;
    if (alternate && letter == 'o' && precision >= 0) return false;

    out->format += conversion;
    for (const Argument& star : stars) out->arguments.push_back(star);
    out->arguments.push_back(value);
    return true;
  }

  std::mt19937 random_;
  bool binary_;
};

std::string printable(const std::string& text) {
  std::string shown;
  for (unsigned char byte : text) {
    if (byte >= 32 && byte < 127) {
      shown += char(byte);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown;
}

TEST(FormatDifferential, AgreesWithThePlatformWhereTheRulesCoincide) {
  FormatGenerator generator(20240611);
  int compared = 0, skipped = 0, failures = 0;
  FormatCase c;
  for (int i = 0; i < 30000 && failures < 10; i++) {
    if (!generator.next(&c)) {
      skipped++;
      continue;
    }
    char ours[512], theirs[512], unbounded[512];
    memset(ours, 0x5A, sizeof ours);
    memset(theirs, 0x5A, sizeof theirs);
    memset(unbounded, 0x5A, sizeof unbounded);
    const char* format = c.format.c_str();
    const int expected = callWithArguments<kFormatKinds, kMaxFormatArguments>(
        [&](auto... a) { return snprintf(theirs, sizeof theirs, format, a...); }, c.arguments);
    const int got = callWithArguments<kFormatKinds, kMaxFormatArguments>(
        [&](auto... a) { return formatTextN(ours, sizeof ours, format, a...); }, c.arguments);
    const int gotUnbounded = callWithArguments<kFormatKinds, kMaxFormatArguments>(
        [&](auto... a) { return formatText(unbounded, format, a...); }, c.arguments);
    ASSERT_GE(expected, 0);
    ASSERT_LT(expected, int(sizeof theirs));
    compared++;

    // A smaller buffer holds a prefix of the same text and nothing beyond.
    const uint32_t size = 1 + uint32_t(i % (expected + 2));
    char small[512];
    memset(small, 0x5A, sizeof small);
    const int gotSmall = callWithArguments<kFormatKinds, kMaxFormatArguments>(
        [&](auto... a) { return formatTextN(small, size, format, a...); }, c.arguments);
    const int fits = expected < int(size) ? expected : int(size) - 1;
    bool smallIntact = true;
    for (size_t k = size; k < sizeof small; k++) smallIntact &= small[k] == 0x5A;

    const bool same = got == expected && memcmp(ours, theirs, size_t(expected) + 1) == 0 &&
                      gotUnbounded == expected && memcmp(unbounded, theirs, size_t(expected) + 1) == 0 &&
                      gotSmall == fits && memcmp(small, theirs, size_t(fits)) == 0 && small[fits] == 0 &&
                      smallIntact;
    if (!same) {
      failures++;
      ADD_FAILURE() << "format \"" << printable(c.format) << "\" size " << size << "\n  platform: " << expected
                    << " \"" << printable(std::string(theirs, size_t(expected))) << "\"\n  ours:     " << got
                    << " \"" << printable(std::string(ours, got > 0 ? size_t(got) : 0)) << "\"\n  bounded:  "
                    << gotSmall << " \"" << printable(std::string(small, gotSmall > 0 ? size_t(gotSmall) : 0))
                    << "\"";
    }
  }
  EXPECT_GT(compared, 20000) << "skipped " << skipped;
}

// The integer part of %f is exact at every size; from 2^53 on doubles have
// no fraction, so the whole text must be the platform's %.0f.
TEST(FormatDifferential, FixedPointIntegerPartMatchesThePlatform) {
  std::mt19937 random(77);
  for (int i = 0; i < 3000; i++) {
    const int exponent = 31 + int(random() % 993);
    const double fraction = 1.0 + double(random()) / 4294967296.0;
    const double value = (random() & 1 ? -1 : 1) * ldexp(fraction, exponent);
    char ours[400], theirs[400];
    formatTextN(ours, sizeof ours, "%f", value);
    snprintf(theirs, sizeof theirs, "%.0f", trunc(value));
    if (exponent >= 53) {
      ASSERT_STREQ(ours, theirs) << "2^" << exponent;
    } else {
      ASSERT_EQ(strncmp(ours, theirs, strlen(theirs)), 0) << ours << " vs " << theirs;
      ASSERT_TRUE(ours[strlen(theirs)] == 0 || ours[strlen(theirs)] == '.') << ours;
    }
  }
}

// Scanning: every conversion assigns through one of these targets. Both
// engines get the same eight pointers; unused ones are never read.
constexpr int kTargets = 8;
constexpr size_t kTargetSize = 64;

struct ScanCase {
  std::string format;
  std::string text;
};

class ScanGenerator {
 public:
  explicit ScanGenerator(uint32_t seed) : random_(seed) {}

  void next(ScanCase* out) {
    out->format.clear();
    out->text.clear();
    int assigning = 0;
    for (int n = 1 + int(below(4)); n > 0; n--) {
      const uint32_t kind = below(100);
      if (kind < 15) {
        const char* spaces[] = {" ", "\t", "  ", " \n"};
        out->format += spaces[below(4)];
        space(out, 3);
      } else if (kind < 25) {
        const char byte = ",;:="[below(4)];
        out->format += byte;
        out->text += chance(90) ? byte : '#';
        if (chance(30)) space(out, 2);
      } else {
        if (assigning == kTargets) continue;
        if (!conversion(out)) assigning++;
      }
    }
    if (chance(30)) out->text += junk() + ' ';
  }

 private:
  uint32_t below(uint32_t n) { return uint32_t(random_() % n); }
  bool chance(int percent) { return below(100) < uint32_t(percent); }

  void space(ScanCase* out, int most) {
    static const char kSpace[] = " \t\n\v\f\r";
    for (int n = int(below(uint32_t(most) + 1)); n > 0; n--) out->text += kSpace[below(6)];
  }
  std::string junk() {
    static const char kJunk[] = "zq!-+0x9 ]^a";
    std::string text;
    for (int n = 1 + int(below(4)); n > 0; n--) text += kJunk[below(sizeof kJunk - 1)];
    return text;
  }
  std::string digits(const char* set, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += set[below(uint32_t(strlen(set)))];
    return text;
  }
  // No run of digits in a text is longer than seven, so whatever
  // conversion ends up reading it, in any radix, the value fits in 32 bits
  // and overflow (ours wraps, the platform saturates where long is 32-bit)
  // never comes in.
  std::string number(char letter) {
    std::string sign = chance(25) ? (chance(50) ? "-" : "+") : "";
    if (letter == 'x') {
      const std::string prefix = chance(40) ? (chance(50) ? "0x" : "0X") : "";
      return sign + prefix + digits("0123456789abcdefABCDEF", 1 + int(below(7)));
    }
    if (letter == 'i') {
      switch (below(3)) {
        case 0: return sign + "0x" + digits("0123456789abcdefABCDEF", 1 + int(below(7)));
        case 1: return sign + "0" + digits("01234567", int(below(7)));
        default: break;
      }
    }
    return sign + std::to_string(below(10000000));
  }

  // Appends one conversion and its text; true when it assigns nothing.
  bool conversion(ScanCase* out) {
    const char letter = "diuxsc["[below(7)];
    const bool suppress = chance(15);
    std::string conversion = suppress ? "%*" : "%";
    int width = 0;
    if (chance(35)) {
      width = 1 + int(below(12));
      conversion += std::to_string(width);
    }
    if (strchr("diux", letter) && chance(20)) conversion += 'h';
    std::string text;
    if (strchr("diux", letter)) {
      text = number(letter);
    } else if (letter == 's') {
      text = digits("abcXYZ019_-.]", 1 + int(below(7)));
    } else if (letter == 'c') {
      text = digits("ab c\t-", width ? int(below(uint32_t(width) + 2)) : 1);
    } else {
      std::string set, members;
      if (chance(30)) set += '^';
      if (chance(15)) set += chance(50) ? ']' : '-';
      static const char* kPieces[] = {"a-f", "0-9", "x", "z-t", "._", " ", "A-C-F", "-"};
      for (int n = 1 + int(below(3)); n > 0; n--) set += kPieces[below(8)];
      conversion += '[' + set + ']';
      text = digits("abcdefxyz019 ._-]^AB", 1 + int(below(7)));
      out->format += conversion;
      if (chance(40)) space(out, 2);
      out->text += text + ' ';
      return suppress;
    }
    out->format += conversion + letter;
    if (chance(40)) space(out, 2);
    // The space keeps a number from running into the text that follows,
    // where it could leave the 32-bit range.
    out->text += (chance(88) ? text : junk()) + ' ';
    return suppress;
  }

  std::mt19937 random_;
};

TEST(ScanDifferential, AgreesWithThePlatformWhereTheRulesCoincide) {
  ScanGenerator generator(19700101);
  ScanCase c;
  int failures = 0, assignedSome = 0;
  for (int i = 0; i < 30000 && failures < 10; i++) {
    generator.next(&c);
    alignas(8) uint8_t ours[kTargets][kTargetSize], theirs[kTargets][kTargetSize];
    memset(ours, 0xEE, sizeof ours);
    memset(theirs, 0xEE, sizeof theirs);
    void* o[kTargets];
    void* t[kTargets];
    for (int k = 0; k < kTargets; k++) {
      o[k] = ours[k];
      t[k] = theirs[k];
    }
    // sscanf reads typed pointers; every object pointer has the one
    // representation on the machines we build for.
    const int expected = sscanf(c.text.c_str(), c.format.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
    const int got = scanText(c.text.c_str(), c.format.c_str(), o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
    if (got > 0) assignedSome++;
    if (got != (expected < 0 ? 0 : expected) || memcmp(ours, theirs, sizeof ours) != 0) {
      failures++;
      int differs = -1;
      for (int k = 0; k < kTargets && differs < 0; k++)
        if (memcmp(ours[k], theirs[k], kTargetSize) != 0) differs = k;
      ADD_FAILURE() << "format \"" << printable(c.format) << "\" text \"" << printable(c.text)
                    << "\"\n  platform " << expected << ", ours " << got << ", first differing target " << differs;
    }
  }
  EXPECT_GT(assignedSome, 10000);
}

}  // namespace
