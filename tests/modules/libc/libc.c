// The C library and compiler helpers inside a module: formatting, soft-float
// arithmetic, 64-bit division, memory from the application heap, the
// relocated pointers of initialised data and the zero-filled .bss. Built as
// ARM, Thumb, with a separate code block and compressed; each build must pass.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static const char* const words[] = {"zero", "one", "two"};  // relocated pointers
static int counter = 5;                                     // initialised data
static int zeroed[1024];                                    // .bss, zero-filled by the host
static volatile int divisor = 7;

static int compareInts(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
static int twice(int x) { return 2 * x; }
static int (*const operations[])(int) = {twice, abs};      // relocated code addresses

static void checkFormatting(void) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, "%d %u %x %s %c %5.2f %e", -42, 42u, 255, "ab", 'z', 3.14159, 1234.5);
  RUQ_CHECK_STR(buffer, "-42 42 ff ab z  3.14 1.234500e+03");
  snprintf(buffer, sizeof buffer, "%lld %llx", (long long)-1234567890123LL, 0x123456789abcULL);
  RUQ_CHECK_STR(buffer, "-1234567890123 123456789abc");
  int n = 0;
  char word[16];
  RUQ_CHECK_EQ(sscanf("17 apples", "%d %15s", &n, word), 2);
  RUQ_CHECK_EQ(n, 17);
  RUQ_CHECK_STR(word, "apples");
  // C99's lengths and hexadecimal floating point, both ways.
  snprintf(buffer, sizeof buffer, "%zu %hhd %jd %a", sizeof(int), (signed char)300, (intmax_t)-5, 1.5);
  RUQ_CHECK_STR(buffer, "4 44 -5 0x1.8p+0");
  size_t z = 0;
  signed char hh = 0;
  double hex = 0;
  RUQ_CHECK_EQ(sscanf("4000000000 -3 0x1.8p1", "%zu %hhd %la", &z, &hh, &hex), 3);
  RUQ_CHECK(z == 4000000000u && hh == -3 && hex == 3.0);
  // Built with _FORTIFY_SOURCE this is the checked form (__sprintf_chk).
  char fixed[32];
  const char* volatile name = "size";
  RUQ_CHECK_EQ(sprintf(fixed, "%s %zu", name, sizeof fixed), 7);
  RUQ_CHECK_STR(fixed, "size 32");
  // Text that starts a number and does not finish one is a matching
  // failure (C's own example is "100ergs").
  double value = 7;
  RUQ_CHECK_EQ(sscanf("100ergs", "%lf", &value), 0);
  RUQ_CHECK_EQ(sscanf("1e+", "%lf", &value), 0);
  RUQ_CHECK(value == 7);
}

static void checkArithmetic(void) {
  int64_t big = 1000000000000LL;
  RUQ_CHECK_EQ(big / divisor, 142857142857LL);
  RUQ_CHECK_EQ(big % divisor, 1);
  RUQ_CHECK_EQ(-100 / divisor, -14);
  RUQ_CHECK_EQ(100u / (unsigned)divisor, 14);
  double root = sqrt(2.0 * divisor / 7);
  RUQ_CHECK(fabs(root * root - 2.0) < 1e-12);
  RUQ_CHECK(strtod("2.5e3", NULL) == 2500.0);
  float f = (float)divisor / 2.0f;
  RUQ_CHECK(f == 3.5f);
  RUQ_CHECK_EQ((int)floor(-2.5), -3);
}

static void checkMemory(void) {
  char* block = malloc(100);
  RUQ_CHECK(block != NULL);
  if (!block) return;
  memset(block, 'x', 100);
  block = realloc(block, 5000);
  RUQ_CHECK(block != NULL);
  if (!block) return;
  int same = 1;
  for (int i = 0; i < 100; i++) same = same && block[i] == 'x';
  RUQ_CHECK(same);
  free(block);
  int* zeros = calloc(256, sizeof(int));
  RUQ_CHECK(zeros != NULL);
  int sum = 0;
  for (int i = 0; zeros && i < 256; i++) sum += zeros[i];
  RUQ_CHECK_EQ(sum, 0);
  free(zeros);
  void* many[64];
  for (int i = 0; i < 64; i++) many[i] = malloc(16 + i * 8);
  int all = 1;
  for (int i = 0; i < 64; i++) all = all && many[i] != NULL && ((uintptr_t)many[i] & 7) == 0;
  RUQ_CHECK(all);
  for (int i = 0; i < 64; i++) free(many[i]);
}

static void checkImage(void) {
  RUQ_CHECK_STR(words[2], "two");
  RUQ_CHECK_EQ(counter, 5);
  counter++;
  RUQ_CHECK_EQ(counter, 6);
  int sum = 0;
  for (int i = 0; i < 1024; i++) sum |= zeroed[i];
  RUQ_CHECK_EQ(sum, 0);
  RUQ_CHECK_EQ(operations[0](21), 42);
  RUQ_CHECK_EQ(operations[1](-9), 9);
  // The address of a host function, bound like a call.
  void (*trace)(const char*) = ruqDebugTraceLine;
  RUQ_CHECK(trace != NULL);
  trace("libc: trace through a function pointer");
}

static void checkLibrary(void) {
  int values[] = {5, 3, 9, 1, 7};
  qsort(values, 5, sizeof values[0], compareInts);
  RUQ_CHECK(values[0] == 1 && values[4] == 9);
  char text[32] = "abcdef";
  memmove(text + 2, text, 4);
  RUQ_CHECK_STR(text, "ababcd");
  RUQ_CHECK_EQ(strtol("-0x1F", NULL, 16), -31);
  RUQ_CHECK(strcmp("apple", "banana") < 0);
  RUQ_CHECK(time(NULL) > 1000000000);
}

// Built with CONFIG app.yve: the embedded configuration is this module's.
static void checkEmbeddedConfig(void) {
#ifdef LIBC_EMBEDDED_CONFIG
  int32_t answer = 0;
  RUQ_CHECK_EQ(ruqConfigGetInt("ruqtest", "answer", &answer), 0);
  RUQ_CHECK_EQ(answer, 42);
#endif
}

int main(void) {
  checkEmbeddedConfig();
  checkFormatting();
  checkArithmetic();
  checkMemory();
  checkImage();
  checkLibrary();
  printf("libc: done\n");
  return ruqTestExit();
}
