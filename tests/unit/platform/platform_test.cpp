#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "platform/platform.h"

namespace {

long long meminfoKilobytes(const char* field) {
  FILE* file = fopen("/proc/meminfo", "r");
  char line[512];
  long long value = -1;
  size_t length = strlen(field);
  while (file && fgets(line, sizeof line, file)) {
    if (strncmp(line, field, length) == 0) value = atoll(line + length);
  }
  if (file) fclose(file);
  return value;
}

TEST(Platform, FreeMemoryIsMemFreeInBytesClampedToThirtyOneBits) {
  long long kilobytes = meminfoKilobytes("MemFree:");
  ASSERT_GT(kilobytes, 0);
  long long expected = kilobytes * 1024 > 2147483647LL ? 2147483647LL : kilobytes * 1024;
  // The figure moves between two reads; a clamped one does not.
  EXPECT_NEAR(double(platformInt(6)), double(expected), 64.0 * 1024 * 1024);
}
}  // namespace
