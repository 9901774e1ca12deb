// Digit arrays of the integers (bignum.h): 31-bit digits in 32-bit words,
// least significant first. The callers size every array; nothing allocates.
#pragma once

#include <stdint.h>

#include "crypto/bignum.h"

// `count` without the leading zero digits.
uint32_t trimmedDigits(const uint32_t* digits, uint32_t count);
// -1, 0 or 1 for trimmed arrays.
int compareDigits(const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount);

// result = a + b with aCount >= bCount; writes aCount + 1 digits. `result`
// may be `a`.
void addDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount);
// result = a - b for a >= b (as values, aCount >= bCount); writes aCount
// digits. `result` may be `a`.
void subtractDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount);
// Adds `b` into `result` and carries as far as needed; the caller knows the
// sum fits in `resultCount` digits.
void addInto(uint32_t* result, uint32_t resultCount, const uint32_t* b, uint32_t bCount);

// The scratch digits multiplyDigits needs for operands of at most `count`
// digits.
uint64_t scratchNeeded(uint64_t count);
// result = a * b, aCount + bCount digits (neither count 0).
void multiplyDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount,
                    uint32_t* scratch);

// a = quotient · b + remainder for trimmed a >= b with at least two digits in
// b: writes aCount - bCount + 1 quotient digits and bCount remainder digits,
// using `u` (aCount + 1 digits) and `v` (bCount + 1) as working space.
void divideDigits(uint32_t* quotient, uint32_t* remainder, const uint32_t* a, uint32_t aCount, const uint32_t* b,
                  uint32_t bCount, uint32_t* u, uint32_t* v);
