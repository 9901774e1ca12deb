// Multi-precision integers for one signature check: sign and magnitude in
// digits of 31 bits, least significant first. Every value made during a check
// is on the live list; released values wait on a free list for reuse, and the
// end of the check gives everything back. The arithmetic checks its own
// bookkeeping and reports an inconsistency as error 6 of the Crypto device.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t BIG_DIGIT_BITS = 31;
constexpr uint32_t BIG_DIGIT_MASK = 0x7FFFFFFF;
// Multiplication is schoolbook when an operand has fewer digits than this.
constexpr uint32_t BIG_KARATSUBA_DIGITS = 12;
// The reference count of a constant that is never released.
constexpr int32_t BIG_PERMANENT = 123456789;

struct BigInt {
  int32_t sign;        // +1 or -1; zero is +1 with no digits
  uint32_t used;       // digits in use, the top one non-zero
  uint32_t allocated;  // digits the array holds
  int32_t references;
  uint32_t* digits;
  BigInt* previous;    // live list, or (next only) free list
  BigInt* next;
  uint8_t live;
};

struct BigArithmetic {
  BigInt* live;
  BigInt* free;
  uint32_t* scratch;  // Karatsuba's partial sums and products
  uint32_t scratchSize;
  uint8_t started;
  BigInt* zero;
  BigInt* one;
  BigInt* minusOne;
  BigInt* b256;
};

// Creates the constants 0, 1, -1 and 256. 0, or 1 after an allocation failure
// (error 6; whatever was made is given back).
int bigBegin(BigArithmetic& arithmetic);
// Gives back every value, constants, live values and the free list. Values
// still live that are not constants are an inconsistency (error 6). 0, or 1
// when the bookkeeping was inconsistent.
int bigEnd(BigArithmetic& arithmetic);

// Every operation returns a new value with one reference, or null after an
// allocation failure or an inconsistency (error 6 recorded).
BigInt* bigFromBytes(BigArithmetic& arithmetic, const uint8_t* bytes, uint32_t length);
BigInt* bigAdd(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b);
BigInt* bigSubtract(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b);
BigInt* bigMultiply(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b);
// Truncating division: a = quotient * b + remainder, the remainder taking the
// sign of a. Either output may be null when it is not wanted. Division by
// zero is an inconsistency. 0, or 1 with nothing made.
int bigDivide(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b, BigInt** quotient,
              BigInt** remainder);
// a mod m, in [0, |m|).
BigInt* bigModulo(BigArithmetic& arithmetic, const BigInt* a, const BigInt* m);
// base^exponent mod m by right-to-left binary exponentiation. A negative
// exponent is an inconsistency.
BigInt* bigPowerModulo(BigArithmetic& arithmetic, const BigInt* base, const BigInt* exponent,
                       const BigInt* m);
// -1, 0 or 1: by sign, then number of digits, then digits from the top.
int bigCompare(const BigInt* a, const BigInt* b);

// One more reference, and one fewer: the last gives the value to the free
// list. Releasing a value with no references, or one that is not live, is an
// inconsistency. Null is ignored; constants are never released.
BigInt* bigRetain(BigInt* value);
void bigRelease(BigArithmetic& arithmetic, BigInt* value);

// The magnitude as `length` bytes, most significant first; 0, or 1 when it
// does not fit.
int bigToBytes(const BigInt* value, uint8_t* bytes, uint32_t length);
