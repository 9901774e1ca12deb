// Checks for test modules. A failed check prints one trace line naming the
// file, the line and what was checked; the module ends with the number of
// failed checks as its exit code, so the e2e harness sees 0 for a pass.
//
//   #include "ruqtest.h"
//   int main(void) {
//     RUQ_CHECK(ruqDeviceGetInt(9) == 0x41901);
//     RUQ_CHECK_EQ(1 + 1, 2);
//     RUQ_CHECK_STR(buffer, "expected");
//     return ruqTestExit();
//   }
//
// The helper writes its lines with ruqDebugTraceLine and formats numbers
// itself, so it can check the C library without relying on it. It is one
// header: every check returns its outcome (1 passed), ruqTestExit() prints
// "ruqtest: N checks, F failed" and returns F (at most 100) for main.
#ifndef RUQTEST_H
#define RUQTEST_H

#include <ruq/debug.h>

#ifdef __cplusplus
extern "C" {
#endif

// Shared by every file of a module (weak: one definition wins).
__attribute__((weak)) int ruqTestChecks;
__attribute__((weak)) int ruqTestFailed;

// Appends text to a fixed line buffer, cutting it short when it is full.
typedef struct {
  char text[400];
  int length;
} ruqTestLine;

static inline void ruqTestPut(ruqTestLine* line, const char* s) {
  if (!s) s = "(null)";
  while (*s && line->length < (int)sizeof line->text - 1) line->text[line->length++] = *s++;
  line->text[line->length] = 0;
}

static inline void ruqTestPutNumber(ruqTestLine* line, long long value) {
  char digits[24];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
  text[n] = 0;
  ruqTestPut(line, text);
}

static inline const char* ruqTestBaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

static inline void ruqTestFailureLine(ruqTestLine* line, const char* file, int line_number, const char* what) {
  line->length = 0;
  ruqTestPut(line, "FAIL ");
  ruqTestPut(line, ruqTestBaseName(file));
  ruqTestPut(line, ":");
  ruqTestPutNumber(line, line_number);
  ruqTestPut(line, ": ");
  ruqTestPut(line, what);
}

static inline int ruqTestCheck(int passed, const char* file, int line_number, const char* what) {
  ruqTestChecks++;
  if (passed) return 1;
  ruqTestFailed++;
  ruqTestLine line;
  ruqTestFailureLine(&line, file, line_number, what);
  ruqDebugTraceLine(line.text);
  return 0;
}

static inline int ruqTestCheckInt(long long actual, long long expected, const char* file, int line_number, const char* what) {
  ruqTestChecks++;
  if (actual == expected) return 1;
  ruqTestFailed++;
  ruqTestLine line;
  ruqTestFailureLine(&line, file, line_number, what);
  ruqTestPut(&line, " (got ");
  ruqTestPutNumber(&line, actual);
  ruqTestPut(&line, ", expected ");
  ruqTestPutNumber(&line, expected);
  ruqTestPut(&line, ")");
  ruqDebugTraceLine(line.text);
  return 0;
}

static inline int ruqTestCheckStr(const char* actual, const char* expected, const char* file, int line_number, const char* what) {
  ruqTestChecks++;
  int same = actual && expected;
  for (int i = 0; same; i++) {
    if (actual[i] != expected[i]) same = 0;
    if (!actual[i] || !expected[i]) break;
  }
  if (same || (!actual && !expected)) return 1;
  ruqTestFailed++;
  ruqTestLine line;
  ruqTestFailureLine(&line, file, line_number, what);
  ruqTestPut(&line, " (got \"");
  ruqTestPut(&line, actual);
  ruqTestPut(&line, "\", expected \"");
  ruqTestPut(&line, expected);
  ruqTestPut(&line, "\")");
  ruqDebugTraceLine(line.text);
  return 0;
}

static inline int ruqTestFailures(void) { return ruqTestFailed; }

static inline int ruqTestExit(void) {
  ruqTestLine line = {{0}, 0};
  ruqTestPut(&line, "ruqtest: ");
  ruqTestPutNumber(&line, ruqTestChecks);
  ruqTestPut(&line, " checks, ");
  ruqTestPutNumber(&line, ruqTestFailed);
  ruqTestPut(&line, " failed");
  ruqDebugTraceLine(line.text);
  return ruqTestFailed > 100 ? 100 : ruqTestFailed;
}

#ifdef __cplusplus
}
#endif

#define RUQ_CHECK(condition) ruqTestCheck((condition) ? 1 : 0, __FILE__, __LINE__, #condition)
#define RUQ_CHECK_EQ(actual, expected) \
  ruqTestCheckInt((long long)(actual), (long long)(expected), __FILE__, __LINE__, #actual " == " #expected)
#define RUQ_CHECK_STR(actual, expected) \
  ruqTestCheckStr((actual), (expected), __FILE__, __LINE__, #actual " == " #expected)

#endif
