/*
 * Checks a printf-like formatter against literal texts. Each table row runs one argument list
 * through the unbounded and the bounded call, and both texts and both results must match a single
 * expected string. The tests after the tables leave that path and probe truncation, the va_list
 * form, the stream that the engine appends to and the integer writer by itself. Most buffers are
 * filled with a canary byte first, so that a missing terminator or a write past the given size
 * becomes visible.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "diag/format.h"
#include "diag/format_engine.h"

namespace {

// The unbounded form is never told this size, so a table row must not produce more than 255
// characters and a NUL.
constexpr size_t kBuffer = 256;
// Must not be zero: an untouched byte would then pass for a terminator.
constexpr char kCanary = 0x5A;

// One call of the unbounded and the bounded forms with the same arguments.
struct Formatted {
  std::string text;  // the bytes formatText stored, up to its result
  int result;
  bool terminated;   // a NUL right after the result
  std::string bounded;
  int boundedResult;
};

// The arguments are taken by value, so an array such as `wide` arrives as a pointer. Their types
// come from the row itself, which is why 64-bit rows need an LL or ULL suffix.
template <typename... Args>
Formatted formatBoth(const char* format, Args... args) {
  char buffer[kBuffer];
  memset(buffer, kCanary, sizeof buffer);
  const int result = formatText(buffer, format, args...);
  Formatted out;
  out.result = result;
  // A negative result gives an empty text; converted to size_t it would be an enormous length.
  out.text.assign(buffer, result >= 0 ? size_t(result) : 0);
  // The two range checks come first, so a result outside the buffer is never used as an index.
  out.terminated = result >= 0 && size_t(result) < kBuffer && buffer[result] == 0;
  char bounded[kBuffer];
  memset(bounded, kCanary, sizeof bounded);
  // The size given is the full 256 bytes, so nothing is cut here and both forms have to agree
  // exactly.
  out.boundedResult = formatTextN(bounded, sizeof bounded, format, args...);
  out.bounded.assign(bounded, out.boundedResult >= 0 ? size_t(out.boundedResult) : 0);
  return out;
}

// The calls run while the table is being built, so a crash in a row comes before the comparisons
// and before its `what` is ever printed.
struct Case {
  const char* what;
  Formatted got;
  std::string expected;
};

// Uses EXPECT throughout, so one wrong row does not hide those after it. The expected result is
// the length of the expected text, which leaves the terminator out of the count.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.text, c.expected);
    EXPECT_EQ(c.got.result, int(c.expected.size()));
    EXPECT_TRUE(c.got.terminated);
    EXPECT_EQ(c.got.bounded, c.expected);
    EXPECT_EQ(c.got.boundedResult, int(c.expected.size()));
  }
}

// Several rows differ from C on purpose of the comparison. With %05.3d the precision makes 7 into
// 007 and the zero flag still fills up to 00007, where C would pad with spaces. A precision of 0
// still prints the value 0, and %hd prints 70000 in full instead of the 4464 left after narrowing
// to a short.
TEST(FormatText, IntegerFlagsWidthsAndPrecisions) {
  expectCases({
      {"%05d of -42", formatBoth("%05d", -42), "-0042"},
      {"%-5d|", formatBoth("%-5d|", 42), "42   |"},
      {"%+d", formatBoth("%+d", 5), "+5"},
      {"%+u ignores the sign flag", formatBoth("%+u", 5), "5"},
      {"% d", formatBoth("% d", 5), " 5"},
      {"% d negative", formatBoth("% d", -5), "-5"},
      {"plus wins over space", formatBoth("%+ d", 5), "+5"},
      {"%05.3d keeps zero padding", formatBoth("%05.3d", 7), "00007"},
      {"%8.3d", formatBoth("%8.3d", 7), "     007"},
      {"%-8.3d|", formatBoth("%-8.3d|", -7), "-007    |"},
      {"%.0d of 0", formatBoth("%.0d", 0), "0"},
      {"%. d: empty precision is 0", formatBoth("%.d", 0), "0"},
      {"left clears zero", formatBoth("%-05d|", 7), "7    |"},
      {"%+05d", formatBoth("%+05d", 7), "+0007"},
      {"%d INT_MIN", formatBoth("%d", INT_MIN), "-2147483648"},
      {"%i", formatBoth("%i", 123), "123"},
      {"%u of -1", formatBoth("%u", -1), "4294967295"},
      {"%x of -1", formatBoth("%x", -1), "ffffffff"},
      {"%hd keeps the int", formatBoth("%hd", 70000), "70000"},
      {"%ld takes an int", formatBoth("%ld", -7), "-7"},
      {"%wd takes an int", formatBoth("%wd", 9), "9"},
      {"%Zd", formatBoth("%Zd", 12), "12"},
      {"%ZX", formatBoth("%ZX", 0xAB), "AB"},
  });
}

// The prefix counts towards the width but not towards the precision. %#08x of 255 is 0x, four
// zeros and ff, eight characters in all; %#.4o of 8 makes 0010 first and then puts the prefix 0 in
// front, giving 00010. Zero keeps its prefix too, where C prints a bare 0.
TEST(FormatText, RadixPrefixesAndDigitCase) {
  expectCases({
      {"%#x", formatBoth("%#x", 255), "0xff"},
      {"%#X", formatBoth("%#X", 255), "0XFF"},
      {"%#o", formatBoth("%#o", 8), "010"},
      {"%#b adds nothing", formatBoth("%#b", 5), "101"},
      {"%b of 0", formatBoth("%b", 0), "0"},
      {"%b", formatBoth("%b", 0x80000001u), "10000000000000000000000000000001"},
      {"%#x of 0 keeps its prefix", formatBoth("%#x", 0), "0x0"},
      {"%#o of 0 keeps its prefix", formatBoth("%#o", 0), "00"},
      {"%#08x: prefix before zeros", formatBoth("%#08x", 255), "0x0000ff"},
      {"%#8x: spaces before prefix", formatBoth("%#8x", 255), "    0xff"},
      {"%#-8x|", formatBoth("%#-8x|", 255), "0xff    |"},
      {"%#.4o", formatBoth("%#.4o", 8), "00010"},
      {"%X", formatBoth("%X", 0xDEADBEEF), "DEADBEEF"},
      {"%o", formatBoth("%o", 511), "777"},
  });
}

// A single l reads an int in the table further up, but after h or w it selects 64 bits. In the
// last row the sign is part of the width: one sign, six zeros and thirteen digits make 20.
TEST(FormatText, SixtyFourBitLengths) {
  expectCases({
      {"%lld of -5", formatBoth("%lld", -5LL), "-5"},
      {"%llx all bits", formatBoth("%llx", ~0ULL), "ffffffffffffffff"},
      {"%I64d", formatBoth("%I64d", LLONG_MIN), "-9223372036854775808"},
      {"%I64lu", formatBoth("%I64lu", ~0ULL), "18446744073709551615"},
      {"%Ld", formatBoth("%Ld", 1LL << 40), "1099511627776"},
      {"%hld is 64-bit", formatBoth("%hld", -1LL), "-1"},
      {"%wlx is 64-bit", formatBoth("%wlx", 0x123456789ULL), "123456789"},
      {"%llb", formatBoth("%llb", 1ULL << 33), "1000000000000000000000000000000000"},
      {"%+020lld", formatBoth("%+020lld", 1234567890123LL), "+0000001234567890123"},
  });
}

// Without a width the number has eight digits after 0x. A width replaces that and applies to the
// number alone: %10p gives 0x, six spaces and 1234, twelve characters in all. The e and g
// conversions read a pointer as well, so their rows must not pass a double.
TEST(FormatText, PointersAndTheConversionsThatActLikeThem) {
  void* pointer = reinterpret_cast<void*>(uintptr_t(0x1234));
  expectCases({
      {"%p", formatBoth("%p", pointer), "0x00001234"},
      {"%10p: width after 0x, spaces", formatBoth("%10p", pointer), "0x      1234"},
      {"%-10p|", formatBoth("%-10p|", pointer), "0x1234      |"},
      {"%010p", formatBoth("%010p", pointer), "0x0000001234"},
      {"%.6p", formatBoth("%.6p", pointer), "0x00001234"},
      {"%e", formatBoth("%e", pointer), "0x00001234"},
      {"%E", formatBoth("%E", pointer), "0x00001234"},
      {"%g", formatBoth("%g", pointer), "0x00001234"},
      {"%G", formatBoth("%G", pointer), "0x00001234"},
      {"%p of null", formatBoth("%p", static_cast<void*>(nullptr)), "0x00000000"},
  });
}

// These rows pin digits that a correctly rounding routine would not give: 0.125 has an exact
// binary form and still prints as 0.1249. Trailing zeros are dropped, so 1.5 stays 1.5, but a tiny
// nonzero fraction shows as 0.0000 while an exact zero is just 0. The sign survives for -1e-300
// and is lost for -0.0.
TEST(FormatText, FixedPointTruncatesToFourDecimals) {
  expectCases({
      {"3.14159", formatBoth("%f", 3.14159), "3.1415"},
      {"2.0 has no point", formatBoth("%f", 2.0), "2"},
      {"-0.5", formatBoth("%f", -0.5), "-0.5"},
      {"1e-9", formatBoth("%f", 0.000000001), "0.0000"},
      {"0.125 in double steps", formatBoth("%f", 0.125), "0.1249"},
      {"width and precision ignored", formatBoth("%8.2f", 1.5), "1.5"},
      {"flags ignored", formatBoth("%+-08f|", 1.5), "1.5|"},
      {"-2.25 in double steps too", formatBoth("%f", -2.25), "-2.2499"},
      {"-2.5", formatBoth("%f", -2.5), "-2.5"},
      {"0", formatBoth("%f", 0.0), "0"},
      {"negative zero", formatBoth("%f", -0.0), "0"},
      {"-1e-300", formatBoth("%f", -1e-300), "-0.0000"},
      {"0.9999999", formatBoth("%f", 0.9999999), "0.9999"},
      {"largest 32-bit part", formatBoth("%f", 2147483647.5), "2147483647.5"},
      {"-2^31", formatBoth("%f", -2147483648.0), "-2147483648"},
      {"past 32 bits", formatBoth("%f", 4294967296.5), "4294967296.5"},
      {"past 64 bits", formatBoth("%f", 1e20), "100000000000000000000"},
      {"nan", formatBoth("%f", NAN), "nan"},
      {"-inf", formatBoth("%f", -INFINITY), "-inf"},
      {"%lf", formatBoth("%lf", 7.5), "7.5"},
  });
}

TEST(FormatText, StringsAndCharacters) {
  // Wide conversions read 16-bit units, so the array is spelled out by hand; an L"" literal has
  // 32-bit units on Linux.
  const uint16_t wide[] = {'w', 'i', 'd', 'e', 0};
  // The 0xFF byte is dropped on output, so three units give only two characters.
  const uint16_t highUnits[] = {0x141, 0x1FF, 0x142, 0};  // low bytes A, 0xFF, B
  // There is no NUL to find, so the %.2s row holds only if reading stops at the precision.
  const char unterminated[3] = {'x', 'y', 'z'};
  expectCases({
      {"%c", formatBoth("%c", 65), "A"},
      {"%3c", formatBoth("%3c", 65), "  A"},
      {"%-3c|", formatBoth("%-3c|", 65), "A  |"},
      {"%c low byte", formatBoth("%c", 0x141), "A"},
      {"%C", formatBoth("%C", 'B'), "B"},
      {"%5.1s", formatBoth("%5.1s", "abc"), "    a"},
      {"%-5s|", formatBoth("%-5s|", "abc"), "abc  |"},
      {"%05s: zero has no effect", formatBoth("%05s", "abc"), "  abc"},
      {"precision reads no further", formatBoth("%.2s", unterminated), "xy"},
      {"%s null", formatBoth("%s", static_cast<const char*>(nullptr)), "<NULL>"},
      {"%ls null", formatBoth("%ls", static_cast<const uint16_t*>(nullptr)), "<NULL>"},
      {"%S null", formatBoth("%S", static_cast<const uint16_t*>(nullptr)), "<NULL>"},
      {"%.3s null", formatBoth("%.3s", static_cast<const char*>(nullptr)), "<NU"},
      {"%ls", formatBoth("%ls", wide), "wide"},
      {"%ws", formatBoth("%ws", wide), "wide"},
      {"%S", formatBoth("%6S", wide), "  wide"},
      {"%hS is narrow", formatBoth("%hS", "thin"), "thin"},
      {"%.2ls", formatBoth("%.2ls", wide), "wi"},
      {"wide units as low bytes", formatBoth("%S", highUnits), "AB"},
      {"%lls is narrow", formatBoth("%lls", "x"), "x"},
  });
}

// Arguments are taken in the order width, precision, value. A negative precision counts as 0,
// where C would treat it as absent. The %.*s row with -3 shows the difference: an absent precision
// would print abcd before the bar.
TEST(FormatText, StarArgumentsComeBeforeTheValue) {
  expectCases({
      {"%*d", formatBoth("%*d", 5, 42), "   42"},
      {"negative * width is left", formatBoth("%*d|", -5, 42), "42   |"},
      {"%*.*d", formatBoth("%*.*d", 6, 3, 7), "   007"},
      {"negative * precision is 0", formatBoth("%.*d", -1, 0), "0"},
      {"%.*s", formatBoth("%.*s", 2, "abcd"), "ab"},
      {"%.*s negative", formatBoth("%.*s|", -3, "abcd"), "|"},
      {"%-*s", formatBoth("%-*s|", 4, "ab"), "ab  |"},
  });
}

// An unknown letter is echoed after a bare percent sign, without its flags or width, and reading
// goes on behind it. In %llld the first two l are the length, the third is the unknown letter, and
// d is plain text. These rows pass no value, so nothing may be fetched for them.
TEST(FormatText, UnknownAndUnfinishedConversions) {
  // Starts nonzero so that the store made by %n can be seen.
  int target = 99;
  expectCases({
      {"%q", formatBoth("%q"), "%q"},
      {"%-5q drops flags", formatBoth("%-5q"), "%q"},
      {"%%", formatBoth("%%"), "%"},
      {"%5% ignores width", formatBoth("%5%|"), "%|"},
      {"lone % at the end", formatBoth("100%"), "100%"},
      {"ends after flags", formatBoth("a%-5"), "a%"},
      {"ends after precision", formatBoth("a%5.3"), "a%"},
      {"ends after length", formatBoth("a%ll"), "a%"},
      {"third l is the letter", formatBoth("%llld"), "%ld"},
      {"%jd", formatBoth("%jd"), "%jd"},
      {"%I32d: I without 64", formatBoth("%I32d"), "%I32d"},
      {"%I6 at the end", formatBoth("%I6"), "%I6"},
      {"%Zs: Z only before integers", formatBoth("%Zs"), "%Zs"},
      {"%n writes nothing", formatBoth("a%nb", &target), "ab"},
  });
  // The pointer given to %n receives 0, not the 1 character written so far that C would store.
  EXPECT_EQ(target, 0);
}

// A dropped byte is missing from the result as well as from the text, while padding computed for
// it remains: %3c gives two spaces and nothing more. The literal is split after \xFF because a
// following b would be read as another hex digit.
TEST(FormatText, ByteFFIsNeverStored) {
  expectCases({
      {"in the format", formatBoth("a\xFF" "b"), "ab"},
      {"same text without it", formatBoth("ab"), "ab"},
      {"in a string", formatBoth("%s", "x\xFFy"), "xy"},
      {"as %c, padding stays", formatBoth("%3c|", 0xFF), "  |"},
      {"as an unknown letter", formatBoth("%\xFF"), "%"},
  });
}

// Conversions inside longer texts: plain text must resume right behind the conversion letter, as
// _ID does after %d.
TEST(FormatText, TheHostsOwnTexts) {
  expectCases({
      {"drive path", formatBoth("ram://%s", "save/slot1.dat"), "ram://save/slot1.dat"},
      {"drive key", formatBoth("ExtraDrive%d_ID", 2), "ExtraDrive2_ID"},
      {"heap key", formatBoth("MemSize%d", 0), "MemSize0"},
      {"library key", formatBoth("%s_Lib_%d", "GLES", 1), "GLES_Lib_1"},
  });
}

// The result is the number of characters stored, not the full length that snprintf reports. For
// size 4 it is 3, where snprintf would return 6.
TEST(FormatTextN, ReportsWhatItStored) {
  struct Row {
    uint32_t size;
    const char* stored;
    int result;
  };
  // Size 7 is the exact fit for six letters and a NUL, and size 6 is the first that cuts.
  const Row rows[] = {
      {4, "abc", 3}, {7, "abcdef", 6}, {6, "abcde", 5}, {1, "", 0}, {100, "abcdef", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    char buffer[128];
    memset(buffer, kCanary, sizeof buffer);
    EXPECT_EQ(formatTextN(buffer, row.size, "abcdef"), row.result);
    EXPECT_STREQ(buffer, row.stored);
    // The check starts at the size passed in, not at the terminator. The buffer is larger than the
    // greatest size, 100, so each row has bytes left to check.
    for (size_t i = row.size; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], kCanary) << "byte " << i;
  }
}

// Size 0 has no room even for a terminator, and -1 tells it apart from size 1, which stores an
// empty string and returns 0. A null buffer is accepted here.
TEST(FormatTextN, SizeZeroStoresNothing) {
  char buffer[4];
  memset(buffer, kCanary, sizeof buffer);
  EXPECT_EQ(formatTextN(buffer, 0, "abc"), -1);
  EXPECT_EQ(formatTextN(nullptr, 0, "abc"), -1);
  for (char byte : buffer) EXPECT_EQ(byte, kCanary);
}

TEST(FormatTextN, TruncatesConversionsAndHugeFields) {
  char buffer[16];
  memset(buffer, kCanary, sizeof buffer);
  // Five bytes hold four digits and the NUL, so the number is cut in its middle.
  EXPECT_EQ(formatTextN(buffer, 5, "%d", 123456), 4);
  EXPECT_STREQ(buffer, "1234");
  // A width or precision far beyond the buffer ends quickly and stays inside it.
  memset(buffer, kCanary, sizeof buffer);
  EXPECT_EQ(formatTextN(buffer, 8, "%2000000000d", 1), 7);
  EXPECT_STREQ(buffer, "       ");
  EXPECT_EQ(buffer[8], kCanary);
  // The precision is the largest 32-bit signed value, so adding anything to it, such as room for a
  // sign, would overflow.
  EXPECT_EQ(formatTextN(buffer, 8, "%.2147483647d|", 1), 7);
  EXPECT_STREQ(buffer, "0000000");
  EXPECT_EQ(formatTextN(buffer, 8, "%*c", INT_MIN, 'x'), 7);  // left-justified, its size saturated
  EXPECT_STREQ(buffer, "x      ");
  // This width has more digits than 32 bits can hold. It still acts as a huge right-justified
  // field, whose x lies beyond the cut.
  EXPECT_EQ(formatTextN(buffer, 8, "%99999999999999s", "x"), 7);
  EXPECT_STREQ(buffer, "       ");
  // The buffer was not refilled after the previous check of this byte, so this one covers the
  // three calls in between.
  EXPECT_EQ(buffer[8], kCanary);
}

// A va_list can only be made inside a variadic function, so this wrapper supplies one for
// formatTextNV.
int throughList(char* buffer, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = formatTextNV(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

TEST(FormatTextN, ArgumentListForm) {
  char buffer[32];
  // The last value needs 36 bits, so the row also shows that the list is read at full width after
  // a string and an int.
  EXPECT_EQ(throughList(buffer, sizeof buffer, "%s=%d %lld", "k", -3, 1LL << 35), 16);
  EXPECT_STREQ(buffer, "k=-3 34359738368");
  EXPECT_EQ(throughList(buffer, 3, "%s", "overlong"), 2);
  EXPECT_STREQ(buffer, "ov");
}

// The engine appends to a stream and reports only what this call stored.
TEST(FormatEngine, AppendsToAStreamAndCountsItsOwnBytes) {
  char buffer[16];
  memset(buffer, kCanary, sizeof buffer);
  // The stream is given only 10 of the 16 bytes; the rest act as guards.
  TextStream stream = {reinterpret_cast<uint8_t*>(buffer), 10, 0, STREAM_BOUNDED, -1};
  // Captures the stream by reference, so each run continues where the one before it stopped.
  auto run = [&stream](const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = formatEngine(&stream, format, arguments);
    va_end(arguments);
    return result;
  };
  EXPECT_EQ(run("ab%d", 7), 3);
  EXPECT_EQ(stream.count, 4u);  // the terminator is counted once stored
  // Cursor and count have to step back together. Count returns to 3, and the next run puts its
  // first letter where the NUL was.
  stream.cursor--;              // write over the terminator
  stream.count--;
  // Full at 10: cdefghi stored and no terminator, so the result is one less.
  EXPECT_EQ(run("%s", "cdefghij"), 6);
  EXPECT_EQ(stream.count, 10u);
  // The length is given explicitly because a full stream holds no terminator to stop at.
  EXPECT_EQ(std::string(buffer, 10), "ab7cdefghi");
  EXPECT_EQ(buffer[10], kCanary);
}

TEST(FormatInteger, TheIntegerRulesDirectly) {
  struct Row {
    uint64_t value;
    int radix;
    int32_t width, precision;
    uint32_t flags;
    const char* expected;
  };
  // A width or precision of -1 means none was given. The signed flag alone decides how the 64 bits
  // are read: the same value prints as -00042 with it and as 18446744073709551574 without it,
  // running past its width of 6.
  const Row rows[] = {
      {uint64_t(-42), 10, 6, -1, FORMAT_SIGNED | FORMAT_ZERO, "-00042"},
      {uint64_t(-42), 10, 6, -1, FORMAT_ZERO, "18446744073709551574"},
      {0xBEEF, 16, 8, 6, FORMAT_ALTERNATE | FORMAT_UPPER | FORMAT_ZERO, "0X00BEEF"},
      {5, 2, 6, -1, FORMAT_LEFT | FORMAT_ALTERNATE, "101   "},
      {0, 8, -1, 0, FORMAT_ALTERNATE, "00"},
      {1ULL << 63, 10, -1, -1, FORMAT_SIGNED, "-9223372036854775808"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    char buffer[64] = {};
    // The size field is 0, yet up to twenty characters are expected, so an unbounded stream must
    // not consult it.
    TextStream stream = {reinterpret_cast<uint8_t*>(buffer), 0, 0, STREAM_UNBOUNDED, -1};
    formatInteger(&stream, row.value, row.radix, row.width, row.precision, row.flags);
    // Takes exactly `count` bytes, so a terminator counted by formatInteger would make the row
    // fail.
    EXPECT_EQ(std::string(buffer, stream.count), row.expected);
  }
}

}  // namespace
