// What a module sees of its own loading: pointers the host relocated (to
// code, to read-only and writable data, held in code or in data), the
// zero-filled part of the image, and host functions reached by call and by
// address. Packed with other versions, architectures and header fields by the
// loader's end-to-end tests; each form that loads must pass.
#include <stdint.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

#ifndef PROBE_ARCHITECTURE
#define PROBE_ARCHITECTURE RUQ_ARCH_ARM6
#endif

static int counter = 42;                              // initialised data
static int* const counterAddress = &counter;          // read-only pointer to data
static int* writablePointer = &counter;               // writable pointer to data
static const char* const greeting = "relocated";      // pointer to read-only data
static uint32_t zeroed[2048];                         // zero-filled tail

static int addOne(int x) { return x + 1; }
static int (*const table[])(int) = {addOne};          // code address held in data
static int32_t (*const deviceInt)(int32_t) = ruqDeviceGetInt;  // host address, in data

int main(void) {
  RUQ_CHECK_EQ(*counterAddress, 42);
  RUQ_CHECK_EQ(*writablePointer, 42);
  RUQ_CHECK(writablePointer == &counter);
  RUQ_CHECK_STR(greeting, "relocated");
  RUQ_CHECK_EQ(table[0](41), 42);
  int nonZero = 0;
  for (size_t i = 0; i < sizeof zeroed / sizeof zeroed[0]; i++) nonZero += zeroed[i] != 0;
  RUQ_CHECK_EQ(nonZero, 0);
  // The same host function by import and by address.
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_ARCH), PROBE_ARCHITECTURE);
  RUQ_CHECK_EQ(deviceInt(RUQ_DEVICE_PROP_ARCH), PROBE_ARCHITECTURE);
  return ruqTestExit();
}
