/*
 * Runs scanText over short texts and compares the returned number of assigned fields, the stored
 * values and, where it matters, the bytes left alone. Many tests are tables of format, text and
 * result; targets are filled with a marker beforehand, so a conversion that fails or stores too
 * much becomes visible. The later tests combine conversions the way callers do, reading a
 * configuration line or walking along a list with %n. Destinations allocated by the scan belong to
 * the test, which gives them back with internalFree.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "diag/format.h"
#include "memory/internal.h"

namespace {

// Numbers too large for 32 bits keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and
// 2147483648 becomes INT32_MIN. Signs and prefixes use up the width too, so "%2d" on "-123" sees
// just "-1".
TEST(ScanText, IntegerConversions) {
  struct Row {
    const char* format;
    const char* text;
    int assigned;
    int32_t value;
  };
  const Row rows[] = {
      {"%i", "0x1F", 1, 31},
      {"%i", "0X1f", 1, 31},
      {"%i", "017", 1, 15},
      {"%i", "-12", 1, -12},
      {"%i", "4294967297", 1, 1},
      {"%i", "+0x10", 1, 16},
      {"%i", "-0x10", 1, -16},
      {"%i", "0", 1, 0},
      {"%i", "09", 1, 0},  // octal: the 9 is left
      {"%i", "0x", 1, 0},  // the x is taken, the 0 is the number
      {"%d", "-", 0, -777},
      {"%d", "+", 0, -777},
      {"%d", "abc", 0, -777},
      {"%d", "", 0, -777},
      {"%d", "   \t\n42", 1, 42},
      {"%d", "   ", 0, -777},
      {"%d", "0x10", 1, 0},
      {"%d", "2147483648", 1, INT32_MIN},
      {"%u", "-1", 1, -1},
      {"%u", "4294967295", 1, -1},
      {"%x", "0x1f", 1, 31},
      {"%x", "ff", 1, 255},
      {"%X", "-FF", 1, -255},
      {"%x", "0Xg", 1, 0},
      {"%o", "777", 1, 511},
      {"%o", "-10", 1, -8},
      {"%o", "8", 0, -777},
      {"%p", "0x1234", 1, 0x1234},
      {"%3d", "12345", 1, 123},
      {"%2d", "-123", 1, -1},
      {"%1d", "-5", 0, -777},  // the width ends after the sign
      {"%2i", "0x1f", 1, 0},   // the width ends after the prefix
      {"%0d", "12345", 1, 12345},  // width 0 is no width
      {"%'d", "1234", 1, 1234},
      {"%1$d", "8", 1, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " on \"" + row.text + "\"");
    // Set afresh for each row: a row with no assigned field expects to find -777 still there.
    int32_t value = -777;
    EXPECT_EQ(scanText(row.text, row.format, &value), row.assigned);
    EXPECT_EQ(value, row.value);
  }
}

TEST(ScanText, LengthModifiers) {
  int16_t halves[2] = {0x1111, 0x2222};
  EXPECT_EQ(scanText("-2", "%hd", &halves[0]), 1);
  EXPECT_EQ(halves[0], -2);
  EXPECT_EQ(halves[1], 0x2222);  // only 16 bits were stored
  EXPECT_EQ(scanText("70000", "%hu", &halves[0]), 1);
  // 70000 - 65536 = 4464 is what remains in 16 bits.
  EXPECT_EQ(halves[0], int16_t(70000 & 0xFFFF));

  struct Row {
    const char* format;
    int assigned;
  };
  // Unusable length modifiers end the scan before anything is stored.
  const Row bad[] = {{"%hhd", 0}, {"%lhd", 0}, {"%Lhd", 0}, {"%llld", 0}, {"%Lld", 0},
                     {"%qld", 0}, {"%had", 0}, {"%lad", 0}, {"%d %l", 1}, {"%d %", 1}};
  for (const Row& row : bad) {
    SCOPED_TRACE(row.format);
    int32_t values[2] = {-1, -1};
    EXPECT_EQ(scanText("5 6", row.format, &values[0], &values[1]), row.assigned);
    // Only the second value is checked, because the rows with one assigned field have stored the 5
    // in the first by the time the bad conversion ends the scan.
    EXPECT_EQ(values[1], -1);
  }

  int64_t wide = 0;
  // The number needs more than 32 bits, so it comes out right only if all 64 are stored. For
  // integers "ll", "L" and "q" all select that size.
  EXPECT_EQ(scanText("12345678901", "%lld", &wide), 1);
  EXPECT_EQ(wide, 12345678901LL);
  EXPECT_EQ(scanText("-5", "%Ld", &wide), 1);
  EXPECT_EQ(wide, -5);
  EXPECT_EQ(scanText("0xFFFFFFFFFF", "%qx", &wide), 1);
  EXPECT_EQ(wide, 0xFFFFFFFFFFLL);
  int32_t narrow = 0;
  EXPECT_EQ(scanText("7", "%ld", &narrow), 1);  // 'l' changes nothing
  EXPECT_EQ(narrow, 7);
}

// The set stops at a blank or '=', the blanks in the format skip any white space around the '=',
// and %129c then takes the rest of the line, inner blanks included. The key needs 130 bytes, 129
// and a terminator. The value gets no terminator, so a caller has to add one; the 'Z' filling
// shows where the storing ended.
TEST(ScanText, ConfigurationLine) {
  char key[130], value[130];
  memset(value, 'Z', sizeof value);
  EXPECT_EQ(scanText("key = value", " %129[^= ] = %129c", key, value), 2);
  EXPECT_STREQ(key, "key");
  EXPECT_EQ(std::string(value, 6), "valueZ");  // five bytes, no terminator
  memset(value, 'Z', sizeof value);
  EXPECT_EQ(scanText("  Name=x y", " %129[^= ] = %129c", key, value), 2);
  EXPECT_STREQ(key, "Name");
  EXPECT_EQ(std::string(value, 4), "x yZ");
  // The set must match at least one character, so an empty key stops the scan before the '='. A
  // line without '=' still reports its key, which is why a caller has to ask for a result of 2.
  EXPECT_EQ(scanText("= value", " %129[^= ] = %129c", key, value), 0);
  EXPECT_EQ(scanText("key", " %129[^= ] = %129c", key, value), 1);
}

// %n stores the number of bytes taken so far, skipped white space included: two digits and two
// blanks give 4. It is not counted in the result, so a caller has to set the count beforehand to
// learn whether it was reached.
TEST(ScanText, CountOfBytesTaken) {
  char word[8];
  int32_t count = -1;
  EXPECT_EQ(scanText("abc", "%s %n", word, &count), 1);
  EXPECT_EQ(count, -1);  // the text ended in the white space skip
  EXPECT_EQ(scanText("abc", "%s%n", word, &count), 1);
  EXPECT_EQ(count, 3);
  int32_t number = 0;
  EXPECT_EQ(scanText("12  x", "%d %n", &number, &count), 1);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(count, 4);
  // An empty text does not keep a leading %n from storing its 0; in the first case it was the
  // white space before %n that met the end of the text.
  EXPECT_EQ(scanText("", "%n", &count), 0);  // %n is not a field
  EXPECT_EQ(count, 0);
  int16_t half = -1;
  EXPECT_EQ(scanText("ab", "ab%hn", &half), 0);
  EXPECT_EQ(half, 2);
  EXPECT_EQ(scanText("9", "%*n%d", &number), 1);  // %*n takes no argument
  EXPECT_EQ(number, 9);
}

// The number is converted from its first 254 characters, here all zeros, but the scan still moves
// past all 301 digits. Otherwise the left-over digits would be read by the next conversion as a
// word of their own.
TEST(ScanText, DigitsPastTheWorkAreaAreTakenAndDropped) {
  std::string text(300, '0');
  text += "7 rest";
  int32_t value = -1, count = -1;
  char rest[8];
  EXPECT_EQ(scanText(text.c_str(), "%d%n %s", &value, &count, rest), 2);
  EXPECT_EQ(value, 0);  // the 7 came after the first 254 characters
  EXPECT_EQ(count, 301);
  EXPECT_STREQ(rest, "rest");
}

TEST(ScanText, CharactersAndWords) {
  char bytes[8];
  memset(bytes, 'Z', sizeof bytes);
  EXPECT_EQ(scanText("ab", "%5c", bytes), 1);
  // Two bytes are stored although five were asked for, and the field still counts as assigned. The
  // third byte keeps its marker, as %c writes no terminator.
  EXPECT_EQ(std::string(bytes, 3), "abZ");
  EXPECT_EQ(scanText("", "%c", bytes), 0);
  EXPECT_EQ(scanText(" x", "%c", bytes), 1);
  EXPECT_EQ(bytes[0], ' ');  // %c keeps white space
  EXPECT_EQ(scanText("  x", " %c", bytes), 1);
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(scanText("abcdef", "%3s", bytes), 1);
  EXPECT_STREQ(bytes, "abc");
  char first[8], second[8];
  EXPECT_EQ(scanText("  one\ttwo  ", "%s%s", first, second), 2);
  EXPECT_STREQ(first, "one");
  EXPECT_STREQ(second, "two");
  char c = 0;
  int32_t number = 0;
  EXPECT_EQ(scanText("12z", "%d%c", &number, &c), 2);  // the byte after a number is given back
  EXPECT_EQ(c, 'z');
}

// A ']' right after '[' or '^' is a member and does not close the set. A '-' makes a range only
// between two ends in rising order, so "z-a" stands for its three characters. The end of one range
// can start the next: "a-c-e" includes 'd'. A set that is never closed fails.
TEST(ScanText, ScanSets) {
  struct Row {
    const char* format;
    const char* text;
    int assigned;
    const char* stored;
  };
  const Row rows[] = {
      {"%[a-c]", "abcd", 1, "abc"},
      {"%[]x]", "]x]y", 1, "]x]"},
      {"%[z-a]", "z-az-b", 1, "z-az-"},
      {"%[^]]", "ab]c", 1, "ab"},
      {"%[-a]", "-a-b", 1, "-a-"},
      {"%[a-]", "a-a-b", 1, "a-a-"},
      {"%[^-]", "ab-c", 1, "ab"},
      {"%[a-c-e]", "abcdef", 1, "abcde"},
      {"%[---z]", "f-{", 1, "f-"},  // the third '-' starts the range - to z
      {"%[!--z]", "!,-f{", 1, "!,-f"},
      {"%[^a-c]", "xyzb", 1, "xyz"},
      {"%[]-a]", "^_`ab", 1, "^_`a"},
      {"%3[a-z]", "abcdef", 1, "abc"},
      {"%[x]", "abc", 0, "?"},
      {"%[x]", "", 0, "?"},
      {"%[a-c", "abc", 0, "?"},
      {"%[]", "]", 0, "?"},
      {"%[^x]", "  x", 1, "  "},  // sets keep white space
      {" %[^ ]", "  x", 1, "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " on \"" + row.text + "\"");
    // The marker has to survive in the rows that assign nothing, which shows that no terminator
    // was written either.
    char stored[16] = "?";
    EXPECT_EQ(scanText(row.text, row.format, stored), row.assigned);
    EXPECT_STREQ(stored, row.stored);
  }
  char a[8], b[8];
  EXPECT_EQ(scanText("aab", "%[a]%c", a, b), 2);
  EXPECT_STREQ(a, "aa");
  EXPECT_EQ(b[0], 'b');
}

TEST(ScanText, LiteralsWhiteSpaceAndFailures) {
  int32_t a = -1, b = -1;
  // A suppressed field is read but takes no argument and is not counted, so the 2 lands in the
  // first argument.
  EXPECT_EQ(scanText("1 2", "%*d %d", &a), 1);
  EXPECT_EQ(a, 2);
  a = b = -1;
  EXPECT_EQ(scanText("1;2", "%d,%d", &a, &b), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);  // fields after the failure are untouched
  EXPECT_EQ(scanText("y5", "x%d", &a), 0);
  // White space in the format matches a run of any length, but white space in the text without a
  // counterpart in the format ends the scan, as the next line shows.
  EXPECT_EQ(scanText("a    b", "a b", &a), 0);
  EXPECT_EQ(scanText("a b%d", "ab%d", &a), 0);
  EXPECT_EQ(scanText("5%", "%d%%", &a), 1);
  EXPECT_EQ(scanText("5 %7", "%d %%%d", &a, &b), 2);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(scanText("5 x", "%d %% %d", &a, &b), 1);
  EXPECT_EQ(scanText("5 6", "%2$d %1$d", &a, &b), 2);  // positions are ignored
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(scanText("1 2 3", "%d %y %d", &a, &b), 1);  // no such conversion
  EXPECT_EQ(scanText("5", "%", &a), 0);
  EXPECT_EQ(scanText("5", "%5", &a), 0);
  EXPECT_EQ(scanText(nullptr, "%d", &a), 0);
  EXPECT_EQ(scanText("5", nullptr), 0);
}

// The first word gives used = 5, and the separator scan then takes the comma. The second gives 5
// again, a blank and four letters, and the separator takes the blank and the comma, 2 bytes. At
// the end the set finds nothing, the result is 0 and the loop ends.
TEST(ScanText, FlagLists) {
  // Lists of flags taken apart one word at a time, as the heap settings are.
  const char* text = "guard, zero ,trace";
  char word[16];
  int32_t used = 0;
  std::vector<std::string> words;
  while (scanText(text, " %15[^, ]%n", word, &used) == 1) {
    words.push_back(word);
    text += used;
    // Must start at 0: after the last word there is no comma, %n is not reached, and the text must
    // not move.
    int32_t skipped = 0;
    scanText(text, " ,%n", &skipped);
    text += skipped;
  }
  EXPECT_EQ(words, (std::vector<std::string>{"guard", "zero", "trace"}));
}

TEST(ScanText, FloatingPoint) {
  float single = 0;
  double twice = 0;
  EXPECT_EQ(scanText("3.5", "%f", &single), 1);
  EXPECT_EQ(single, 3.5f);
  EXPECT_EQ(scanText("-2.5e3", "%lf", &twice), 1);
  EXPECT_EQ(twice, -2500.0);
  EXPECT_EQ(scanText(".5", "%e", &single), 1);
  EXPECT_EQ(single, 0.5f);
  EXPECT_EQ(scanText("+.", "%g", &single), 0);
  char c = 0;
  // The 'e' is taken as the start of an exponent and is not given back when no digits follow, so
  // the next conversion gets the 'x'.
  EXPECT_EQ(scanText("1ex", "%lf%c", &twice, &c), 2);
  EXPECT_EQ(twice, 1.0);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(scanText("12345", "%3lf", &twice), 1);
  EXPECT_EQ(twice, 123.0);
}

// The two bytes C3 A9 carry the bits 3 and 0x29, and 3 * 64 + 0x29 = 0xE9. A character beyond 16
// bits is stored as the single unit 0xFFFD, not as a pair, so the number of units never exceeds
// the width. In a broken sequence the byte that does not belong to it is read as the next
// character.
TEST(ScanText, WideConversionsReadUtf8) {
  uint16_t units[8];
  memset(units, 0x77, sizeof units);
  EXPECT_EQ(scanText("h\xC3\xA9llo x", "%ls", units), 1);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 7), (std::vector<uint16_t>{'h', 0xE9, 'l', 'l', 'o', 0, 0x7777}));
  EXPECT_EQ(scanText("\xE2\x82\xAC", "%lc", units), 1);
  EXPECT_EQ(units[0], 0x20AC);
  units[1] = 0x7777;
  EXPECT_EQ(scanText("\xF0\x9F\x98\x80", "%C", units), 1);  // one character, one unit
  EXPECT_EQ(units[0], 0xFFFD);
  EXPECT_EQ(units[1], 0x7777);
  EXPECT_EQ(scanText("\xC3(", "%2C", units), 1);  // broken sequence
  EXPECT_EQ(units[0], 0xFFFD);
  EXPECT_EQ(units[1], '(');
  EXPECT_EQ(scanText("ab\xC3\xA9", "%l[a-z]", units), 1);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 3), (std::vector<uint16_t>{'a', 'b', 0}));
  EXPECT_EQ(scanText("\xC3\xA9x y", "%l[^ ]", units), 1);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 3), (std::vector<uint16_t>{0xE9, 'x', 0}));
  EXPECT_EQ(scanText("\xC3\xA9\xC3\xA9\xC3\xA9", "%2S", units), 1);  // the width counts characters
  EXPECT_EQ(std::vector<uint16_t>(units, units + 3), (std::vector<uint16_t>{0xE9, 0xE9, 0}));
}

// With 'a' the argument is the address of a pointer, which receives a new block. Words and sets
// are terminated, but bytes read with "ac" are not, so only the first byte of the last block may
// be looked at.
TEST(ScanText, AllocatedDestinations) {
  char* word = nullptr;
  char* set = nullptr;
  char* bytes = nullptr;
  EXPECT_EQ(scanText("hello world!", "%as %a[a-z]%3ac", &word, &set, &bytes), 3);
  ASSERT_NE(word, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_STREQ(word, "hello");
  EXPECT_STREQ(set, "world");
  EXPECT_EQ(bytes[0], '!');  // the text ended after one byte
  internalFree(word);
  internalFree(set);
  internalFree(bytes);

  // Grown as needed.
  const std::string longWord(5000, 'q');
  char* grown = nullptr;
  EXPECT_EQ(scanText(longWord.c_str(), "%as", &grown), 1);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown), longWord);
  internalFree(grown);

  uint16_t* wide = nullptr;
  EXPECT_EQ(scanText("\xC3\xA9t\xC3\xA9", "%als", &wide), 1);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(wide, wide + 4), (std::vector<uint16_t>{0xE9, 't', 0xE9, 0}));
  internalFree(wide);

  // A conversion that finds nothing does not touch its target.
  char* untouched = nullptr;
  EXPECT_EQ(scanText("123", "%a[a-z]", &untouched), 0);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(scanText("abc", "%*as"), 0);  // suppressed: no argument, nothing allocated
}

}  // namespace
