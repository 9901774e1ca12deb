/*
 * Checks the platform layer against the machine the test runs on: memory figures, device
 * properties, the hardware hash, language numbers and random words. Parsing is tested with
 * temporary files of known content, while the live figures are compared with what the test reads
 * from /proc/meminfo itself. The property tests share a fixture that starts the devices with
 * errors enabled and stops them again, because they read the error state after a lookup. The
 * random test swaps the process-wide presenter and random source, and has to put both back before
 * it ends.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ruq/device.h>
#include <ruq/errors.h>

#include <string>

#include "core/device.h"
#include "core/error.h"
#include "diag/message.h"
#include "platform/platform.h"

namespace {

// Returns the path of a new file holding the text; the caller unlinks it. The path is a local
// array because mkstemp writes the unique name over the X characters in place.
std::string writeMeminfo(const char* text) {
  char path[] = "/tmp/zv-meminfo-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
  close(fd);
  return path;
}

TEST(PlatformMemory, FiguresAreKilobytesTimes1024ClampedTo31Bits) {
  struct Case {
    const char* meminfo;
    // The second case is 24558940 x 1024 = 25148354560 bytes, far above 2147483647, so both
    // figures must stop at that limit instead of wrapping. The third puts other lines first, so
    // the result may not depend on line order.
    int32_t freeBytes, totalBytes;
  } cases[] = {
      {"MemTotal:        1024 kB\nMemFree:          512 kB\n", 512 * 1024, 1024 * 1024},
      // 24 GiB machines: kilobytes x 1024 no longer fit a signed 32-bit value.
      {"MemTotal:       24558940 kB\nMemFree:        23012345 kB\n", 2147483647, 2147483647},
      {"MemFree:  100 kB\nBuffers: 7 kB\nMemTotal: 200 kB\n", 100 * 1024, 200 * 1024},
      {"Buffers: 7 kB\n", 0, 0},
  };
  for (const Case& c : cases) {
    std::string path = writeMeminfo(c.meminfo);
    MemoryFigures figures = platformMemoryFrom(path.c_str());
    // Removed before the checks, so a failing case leaves no file behind.
    unlink(path.c_str());
    EXPECT_EQ(figures.freeBytes, c.freeBytes) << c.meminfo;
    EXPECT_EQ(figures.totalBytes, c.totalBytes) << c.meminfo;
  }
  // A file that cannot be opened must give the same zeros as one without the two lines.
  MemoryFigures missing = platformMemoryFrom("/nonexistent/meminfo");
  EXPECT_EQ(missing.freeBytes, 0);
  EXPECT_EQ(missing.totalBytes, 0);
}

TEST(PlatformMemory, PropertySixIsThisMachinesMemFree) {
  FILE* file = fopen("/proc/meminfo", "r");
  ASSERT_NE(file, nullptr);
  char line[512];
  // Stays -1 if no line matches, which the check after the loop turns into a failure.
  long long kilobytes = -1;
  while (fgets(line, sizeof line, file)) {
    if (sscanf(line, "MemFree: %lld", &kilobytes) == 1) break;
  }
  fclose(file);
  ASSERT_GT(kilobytes, 0);
  // Applies the same limit as the platform code, computed in 64 bits so the product itself cannot
  // overflow.
  long long expected = kilobytes * 1024 > 2147483647LL ? 2147483647LL : kilobytes * 1024;
  // Free memory moves between the two reads; allow for that.
  EXPECT_NEAR(double(ruqDeviceGetInt(6)), double(expected), 256.0 * 1024 * 1024);
  EXPECT_GT(ruqDeviceGetInt(7), 0);
}

class PlatformProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR), 0);
    errorEnableForApp();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
};

TEST_F(PlatformProperties, IntegersAndTheirErrors) {
  struct Case {
    int32_t property, value, error;
  } cases[] = {
      {0, 20, ERR_NONE}, {1, 5002, ERR_NONE}, {5, 5, ERR_NONE},   {8, 5, ERR_NONE},
      {10, 100, ERR_NONE}, {12, 1, ERR_NONE}, {25, -1, ERR_UNSUPPORTED}, {3, -1, ERR_PARAM},
      {99, -1, ERR_PARAM},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruqDeviceGetInt(c.property), c.value) << c.property;
    // Read straight after the lookup it belongs to. The value is -1 for 25, 3 and 99 alike, so
    // only the error separates an unsupported property from a bad number.
    EXPECT_EQ(ruqDeviceGetError(), c.error) << c.property;
  }
}

TEST_F(PlatformProperties, StringsAndTheirErrors) {
  EXPECT_STREQ(ruqDeviceGetString(0), "WEBOS");
  EXPECT_STREQ(ruqDeviceGetString(1), "WEBOS");
  // Unsupported and unknown properties both give an empty string, never null, so the error is
  // checked after each one.
  EXPECT_STREQ(ruqDeviceGetString(3), "");
  EXPECT_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  EXPECT_STREQ(ruqDeviceGetString(26), "");
  EXPECT_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  EXPECT_STREQ(ruqDeviceGetString(4), "");
  EXPECT_EQ(ruqDeviceGetError(), ERR_PARAM);
  EXPECT_GT(strlen(ruqDeviceGetString(14)), 0u);  // the kernel release
  EXPECT_GT(strlen(ruqDeviceGetString(21)), 0u);  // the device name
  EXPECT_GT(strlen(ruqDeviceGetString(20)), 0u);  // the language
  EXPECT_LE(strlen(ruqDeviceGetString(13)), 63u);
}

TEST(PlatformHardware, HashIsFoldedDjb2OfTheHardwareName) {
  const char* hardware = ruqDeviceGetString(2);
  uint32_t hash = 5381;
  // Unsigned arithmetic wraps at 32 bits, and letters are lowered first. A name of just "A" would
  // give 5381 x 33 + 97 = 177670.
  for (const char* p = hardware; *p; p++) hash = hash * 33 + uint32_t(tolower(*p));
  EXPECT_EQ(uint32_t(ruqDeviceGetInt(2)), hash) << hardware;
}

TEST(PlatformLanguage, NumbersOfLanguageNames) {
  struct Case {
    const char* language;
    int32_t number;
  } cases[] = {{"en_US", 1}, {"EN", 1}, {"de_DE", 3}, {"zn", 25}, {"zu_ZA", 78},
               {"zh_CN", 0}, {"e", 0},  {"", 0},     {"xx", 0}};
  for (const Case& c : cases) EXPECT_EQ(languageNumber(c.language), c.number) << c.language;
}

std::string lastShown;
// Copies the text, so the test can read it after the call that showed the message has returned.
int recordMessage(const char* text, int) {
  lastShown = text;
  return 0;
}

TEST(PlatformRandom, WordsDifferAndAMissingSourceGivesZeroAfterAMessage) {
  uint32_t first = platformRandom(), second = platformRandom();
  // Two equal words would be a one in 2^32 chance with a working source.
  EXPECT_NE(first, second);

  errorSetPresenter(recordMessage);
  platformSetRandomSource("/nonexistent/urandom");
  EXPECT_EQ(platformRandom(), 0u);
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(lastShown.rfind("error opening /nonexistent/urandom: ", 0), 0u) << lastShown;
  platformSetRandomSource("/dev/urandom");
  errorSetPresenter(nullptr);
  EXPECT_NE(platformRandom(), platformRandom());
}

}  // namespace
