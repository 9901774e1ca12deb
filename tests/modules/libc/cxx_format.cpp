// The C++ library on the SDK's formatted I/O: std::to_string and the C
// functions from C++ code give C99 text, and exceptions still unwind
// through code that formats.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <ruq/ruq.h>

#include "ruqtest.h"

static std::string describe(std::size_t size) {
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, %jd max", size, INTMAX_MAX);
  if (size == 0) throw std::runtime_error(text);
  return text;
}

int main() {
  RUQ_CHECK_STR(std::to_string(42).c_str(), "42");
  RUQ_CHECK_STR(std::to_string(-1234567890123LL).c_str(), "-1234567890123");
  RUQ_CHECK_STR(std::to_string(3.5).c_str(), "3.500000");
  RUQ_CHECK_STR(std::to_string(1e-7).c_str(), "0.000000");
  RUQ_CHECK_STR(describe(12).c_str(), "12 bytes, 9223372036854775807 max");
  bool caught = false;
  try {
    describe(0);
  } catch (const std::runtime_error& error) {
    caught = true;
    RUQ_CHECK_STR(error.what(), "0 bytes, 9223372036854775807 max");
  }
  RUQ_CHECK(caught);
  double value = 0;
  std::size_t count = 0;
  RUQ_CHECK_EQ(std::sscanf("0x1p-2 17", "%la %zu", &value, &count), 2);
  RUQ_CHECK(value == 0.25 && count == 17);
  return ruqTestExit();
}
