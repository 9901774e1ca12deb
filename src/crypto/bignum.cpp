// The integers of the signature check: values with their bookkeeping, and
// the signed operations over the digit arithmetic of bignum_digits.cpp.
#include "crypto/bignum.h"

#include <stdlib.h>
#include <string.h>

#include <ruq/errors.h>

#include "core/error.h"
#include "crypto/bignum_digits.h"
#include "crypto/montgomery.h"
#include "memory/memory.h"

namespace {

inline uint32_t larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

// The one error this file records: wrong arguments, a reference count that does not add up and a
// failed allocation all reach the caller as ERR_DATA.
void inconsistent() { errorSet(DEV_CRYPTO, ERR_DATA, SEV_FAILURE); }

// Returns false so that reserve can record the error and fail in one statement; callers that
// return a pointer ignore the value.
bool allocationFailed() {
  inconsistent();
  return false;
}

// Room for `count` digits in `value`, grown with the system allocator.
bool reserve(BigInt* value, uint32_t count) {
  // Even a zero value gets one digit, so `digits` is never null after a successful reserve and
  // makeConstant can write digits[0].
  if (count == 0) count = 1;
  if (value->allocated >= count) return true;
  // With a 32-bit size_t, 0x40000000 digits would be 2^32 bytes, which wraps to 0; the product is
  // therefore checked in 64 bits first.
  if (uint64_t(count) * sizeof(uint32_t) > SIZE_MAX) return allocationFailed();  // a 32-bit size would wrap
  auto* digits = static_cast<uint32_t*>(ruqReallocOS(value->digits, size_t(count) * sizeof(uint32_t), 1));
  if (!digits) return allocationFailed();
  // Pointer and capacity change only after success, so after a failure the value still describes
  // its earlier block.
  value->digits = digits;
  value->allocated = count;
  return true;
}

// A value with one reference on the live list, with room for `count` digits;
// its digits are not cleared.
BigInt* make(BigArithmetic& arithmetic, uint32_t count) {
  // A value from the free list keeps its digit block and `allocated`, so a loop that makes and
  // releases values of similar size soon stops allocating.
  BigInt* value = arithmetic.free;
  if (value) {
    arithmetic.free = value->next;
  } else {
    value = static_cast<BigInt*>(ruqMallocOS(sizeof(BigInt), 1));
    if (!value) {
      allocationFailed();
      return nullptr;
    }
    // Null digits and a zero `allocated` make the first reserve allocate a block.
    memset(value, 0, sizeof *value);
  }
  value->previous = nullptr;
  value->next = arithmetic.live;
  if (arithmetic.live) arithmetic.live->previous = value;
  arithmetic.live = value;
  value->live = 1;
  value->references = 1;
  value->sign = 1;
  value->used = 0;
  // The value is already linked with one reference, so the ordinary release unlinks it and puts it
  // on the free list for later use.
  if (!reserve(value, count)) {
    bigRelease(arithmetic, value);
    return nullptr;
  }
  return value;
}

// Drops leading zero digits; zero is positive.
BigInt* normalised(BigInt* value, uint32_t count) {
  value->used = trimmedDigits(value->digits, count);
  if (value->used == 0) value->sign = 1;
  return value;
}

// Does not unlink the value, so it suits only bigEnd, which reads `next` beforehand and discards
// both lists whole.
void freeValue(BigInt* value) {
  free(value->digits);
  free(value);
}

// The constant stays on the live list, where bigEnd finds and frees it, but its BIG_PERMANENT
// count makes bigRetain and bigRelease leave it alone.
BigInt* makeConstant(BigArithmetic& arithmetic, int32_t number) {
  BigInt* value = make(arithmetic, 1);
  if (!value) return nullptr;
  value->references = BIG_PERMANENT;
  value->sign = number < 0 ? -1 : 1;
  value->digits[0] = uint32_t(number < 0 ? -number : number);
  return normalised(value, 1);
}

// One scratch block serves all multiplications. It only grows, and a later call may move it, so
// the pointer must not be kept across another scratchFor.
uint32_t* scratchFor(BigArithmetic& arithmetic, uint32_t aCount, uint32_t bCount) {
  uint64_t needed = scratchNeeded(larger(aCount, bCount));
  if (needed == 0) needed = 1;
  if (needed > UINT32_MAX || needed * sizeof(uint32_t) > SIZE_MAX) {
    allocationFailed();
    return nullptr;
  }
  if (arithmetic.scratchSize < needed) {
    auto* scratch = static_cast<uint32_t*>(ruqReallocOS(arithmetic.scratch, size_t(needed) * sizeof(uint32_t), 1));
    if (!scratch) {
      allocationFailed();
      return nullptr;
    }
    arithmetic.scratch = scratch;
    arithmetic.scratchSize = uint32_t(needed);
  }
  return arithmetic.scratch;
}

// a + sign·|b| for a sign of +1 or -1.
BigInt* addSigned(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b, int32_t bSign) {
  // One digit more than the longer operand, for the carry of an addition.
  uint32_t count = larger(a->used, b->used) + 1;
  BigInt* result = make(arithmetic, count);
  if (!result) return nullptr;
  // Equal signs add the magnitudes, with the longer operand passed first. Otherwise the smaller
  // magnitude is taken from the larger, whose sign wins: 5 and -7 give 7 - 5 = 2 with the sign of
  // b, so -2. Equal magnitudes leave zero, which normalised makes positive.
  if (a->sign == bSign) {
    if (a->used >= b->used) {
      addDigits(result->digits, a->digits, a->used, b->digits, b->used);
    } else {
      addDigits(result->digits, b->digits, b->used, a->digits, a->used);
    }
    result->sign = a->sign;
    return normalised(result, count);
  }
  if (compareDigits(a->digits, a->used, b->digits, b->used) >= 0) {
    subtractDigits(result->digits, a->digits, a->used, b->digits, b->used);
    result->sign = a->sign;
    return normalised(result, a->used);
  }
  subtractDigits(result->digits, b->digits, b->used, a->digits, a->used);
  result->sign = bSign;
  return normalised(result, b->used);
}

}  // namespace

// The memset overwrites the list heads without freeing anything, so an arithmetic already in use
// must go through bigEnd first. Returns 0, or 1 when a constant could not be made; those that were
// made are then freed again.
int bigBegin(BigArithmetic& arithmetic) {
  memset(&arithmetic, 0, sizeof arithmetic);
  arithmetic.started = 1;
  arithmetic.zero = makeConstant(arithmetic, 0);
  arithmetic.one = makeConstant(arithmetic, 1);
  arithmetic.minusOne = makeConstant(arithmetic, -1);
  arithmetic.b256 = makeConstant(arithmetic, 256);
  if (arithmetic.zero && arithmetic.one && arithmetic.minusOne && arithmetic.b256) return 0;
  bigEnd(arithmetic);
  return 1;
}

// Frees every value, referenced or not, so no BigInt pointer may be used afterwards. The result 1
// reports that some value other than the constants was never released. A second call finds
// `started` cleared and returns 0.
int bigEnd(BigArithmetic& arithmetic) {
  if (!arithmetic.started) return 0;
  bool leftOver = false;
  for (BigInt* value = arithmetic.live; value;) {
    BigInt* next = value->next;
    if (value->references != BIG_PERMANENT) leftOver = true;
    freeValue(value);
    value = next;
  }
  for (BigInt* value = arithmetic.free; value;) {
    BigInt* next = value->next;
    freeValue(value);
    value = next;
  }
  free(arithmetic.scratch);
  memset(&arithmetic, 0, sizeof arithmetic);
  if (!leftOver) return 0;
  inconsistent();
  return 1;
}

BigInt* bigRetain(BigInt* value) {
  if (value && value->references != BIG_PERMANENT) value->references++;
  return value;
}

// Gives up one reference; null and the constants are ignored, which lets error paths release
// whatever they hold without checks. The last release moves the value to the free list with its
// digits still allocated, and the next make may hand it out again.
void bigRelease(BigArithmetic& arithmetic, BigInt* value) {
  if (!value || value->references == BIG_PERMANENT) return;
  // A value on the free list has `live` at 0, so releasing it again before it is reused is
  // recorded as an error and leaves the lists intact.
  if (value->references <= 0 || !value->live) {
    inconsistent();
    return;
  }
  if (--value->references > 0) return;
  if (value->previous) value->previous->next = value->next;
  else arithmetic.live = value->next;
  if (value->next) value->next->previous = value->previous;
  value->live = 0;
  value->previous = nullptr;
  value->next = arithmetic.free;
  arithmetic.free = value;
}

// Reads an unsigned big-endian number: 0x01 0x02 gives 2 + (1 << 8) = 258. Leading zero bytes are
// skipped so that they claim no digits; an empty or all-zero input gives zero.
BigInt* bigFromBytes(BigArithmetic& arithmetic, const uint8_t* bytes, uint32_t length) {
  while (length > 0 && bytes[0] == 0) {
    bytes++;
    length--;
  }
  uint32_t count = uint32_t((uint64_t(length) * 8 + BIG_DIGIT_BITS - 1) / BIG_DIGIT_BITS);
  BigInt* value = make(arithmetic, count);
  if (!value) return nullptr;
  // From the least significant byte up: the same value as value·256 + byte
  // taken in order, without a multiplication per byte.
  uint64_t pending = 0;
  uint32_t pendingBits = 0;
  uint32_t digit = 0;
  for (uint32_t i = length; i-- > 0;) {
    pending |= uint64_t(bytes[i]) << pendingBits;
    pendingBits += 8;
    if (pendingBits >= BIG_DIGIT_BITS) {
      value->digits[digit++] = uint32_t(pending) & BIG_DIGIT_MASK;
      pending >>= BIG_DIGIT_BITS;
      pendingBits -= BIG_DIGIT_BITS;
    }
  }
  // The top digit is rarely full; its remaining bits are written here, which brings `digit` to
  // exactly `count`.
  if (pendingBits > 0) value->digits[digit++] = uint32_t(pending);
  return normalised(value, digit);
}

// Writes the magnitude big-endian, padded with zeros on the left; the sign is not stored. 258 in 4
// bytes is 00 00 01 02. In 1 byte it returns 1, with the low byte 02 already written.
int bigToBytes(const BigInt* value, uint8_t* bytes, uint32_t length) {
  memset(bytes, 0, length);
  uint64_t pending = 0;
  uint32_t pendingBits = 0;
  uint32_t next = length;
  // One round more than there are digits: the extra one flushes the bits left over from the top
  // digit.
  for (uint32_t i = 0; i <= value->used; i++) {
    if (i < value->used) {
      pending |= uint64_t(value->digits[i]) << pendingBits;
      pendingBits += BIG_DIGIT_BITS;
    } else {
      pendingBits = 64;  // the last digit's bits, all of them
    }
    // Below the top, zero bytes must be emitted to keep the positions right; in the extra round a
    // zero `pending` means nothing is left.
    for (; pendingBits >= 8 && (i < value->used || pending != 0); pendingBits -= 8) {
      uint8_t byte = uint8_t(pending);
      pending >>= 8;
      if (next > 0) {
        bytes[--next] = byte;
      } else if (byte != 0) {
        // Only a non-zero byte beyond the buffer is an overflow; the zero upper bits of the top
        // digit may run past it.
        return 1;
      }
    }
  }
  return 0;
}

BigInt* bigAdd(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  return addSigned(arithmetic, a, b, b->sign);
}

// Flips the sign of b in the argument alone, so b needs no negated copy.
BigInt* bigSubtract(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  return addSigned(arithmetic, a, b, -b->sign);
}

BigInt* bigMultiply(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  if (a->used == 0 || b->used == 0) return make(arithmetic, 1);
  uint32_t count = a->used + b->used;
  // Taken before the result is made, so a failure here leaves nothing to release.
  uint32_t* scratch = scratchFor(arithmetic, a->used, b->used);
  if (!scratch) return nullptr;
  BigInt* result = make(arithmetic, count);
  if (!result) return nullptr;
  multiplyDigits(result->digits, a->digits, a->used, b->digits, b->used, scratch);
  result->sign = a->sign * b->sign;
  return normalised(result, count);
}

// Division truncated toward zero, the remainder taking the sign of a: -7 / 3 gives -2 and -1.
// Either output may be null if unwanted; the caller releases those it receives. On failure it
// returns 1 and the outputs are null.
int bigDivide(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b, BigInt** quotient,
              BigInt** remainder) {
  if (quotient) *quotient = nullptr;
  if (remainder) *remainder = nullptr;
  if (b->used == 0) {
    inconsistent();
    return 1;
  }
  uint32_t divisorCount = b->used;
  uint32_t dividendCount = a->used;
  BigInt* q = make(arithmetic, dividendCount >= divisorCount ? dividendCount - divisorCount + 1 : 1);
  BigInt* r = make(arithmetic, divisorCount + 1);
  if (!q || !r) {
    bigRelease(arithmetic, q);
    bigRelease(arithmetic, r);
    return 1;
  }

  if (compareDigits(a->digits, dividendCount, b->digits, divisorCount) < 0) {
    normalised(q, 0);
    memcpy(r->digits, a->digits, dividendCount * sizeof(uint32_t));
    normalised(r, dividendCount);
  } else if (divisorCount == 1) {
    // `rest` stays below the divisor, so each step's quotient fits in one digit.
    uint64_t divisor = b->digits[0];
    uint64_t rest = 0;
    for (uint32_t i = dividendCount; i-- > 0;) {
      uint64_t current = (rest << BIG_DIGIT_BITS) | a->digits[i];
      q->digits[i] = uint32_t(current / divisor);
      rest = current % divisor;
    }
    normalised(q, dividendCount);
    r->digits[0] = uint32_t(rest);
    normalised(r, 1);
  } else {
    // Working copies for divideDigits, each a digit longer than its operand.
    BigInt* u = make(arithmetic, dividendCount + 1);
    BigInt* v = make(arithmetic, divisorCount + 1);
    if (!u || !v) {
      bigRelease(arithmetic, u);
      bigRelease(arithmetic, v);
      bigRelease(arithmetic, q);
      bigRelease(arithmetic, r);
      return 1;
    }
    divideDigits(q->digits, r->digits, a->digits, dividendCount, b->digits, divisorCount, u->digits, v->digits);
    normalised(q, dividendCount - divisorCount + 1);
    normalised(r, divisorCount);
    bigRelease(arithmetic, u);
    bigRelease(arithmetic, v);
  }
  // Zero keeps the positive sign that normalised gave it.
  if (q->used) q->sign = a->sign * b->sign;
  if (r->used) r->sign = a->sign;
  if (quotient) *quotient = q;
  else bigRelease(arithmetic, q);
  if (remainder) *remainder = r;
  else bigRelease(arithmetic, r);
  return 0;
}

// The remainder in the range 0 to |m| - 1, as a new reference. For -7 and 3 the division leaves
// -1, and adding 3 gives 2.
BigInt* bigModulo(BigArithmetic& arithmetic, const BigInt* a, const BigInt* m) {
  BigInt* remainder;
  if (bigDivide(arithmetic, a, m, nullptr, &remainder) != 0) return nullptr;
  if (remainder->sign > 0) return remainder;
  BigInt* positive = addSigned(arithmetic, remainder, m, 1);
  bigRelease(arithmetic, remainder);
  return positive;
}

namespace {

// base^exponent mod m for an odd m and a non-zero exponent, by the same
// right-to-left binary exponentiation as below, in Montgomery's form over
// full 32-bit words (montgomery.h): one division to bring the base in, none
// per step, and a square where the step squares.
BigInt* montgomeryPower(BigArithmetic& arithmetic, const BigInt* base, const BigInt* exponent,
                        const BigInt* m, uint32_t bits) {
  const uint32_t digitCount = m->used;
  // The exact bit length of m, which relies on normalised values having a non-zero top digit:
  // __builtin_clz is undefined for 0. A 2048-bit m takes 64 words, so R is 2^2048 and `work` has
  // 321 words.
  const uint64_t modulusBits =
      uint64_t(digitCount - 1) * BIG_DIGIT_BITS + (32 - uint32_t(__builtin_clz(m->digits[digitCount - 1])));
  const uint32_t count = uint32_t((modulusBits + 31) / 32);
  BigInt* reduced = bigModulo(arithmetic, base, m);
  // Working words: m, the power, the result, and the products' 2·count + 1.
  BigInt* work = make(arithmetic, 5 * count + 1);
  // base·R as digits: the base's words moved up by `count` words.
  const uint32_t shiftedDigits = uint32_t((uint64_t(2 * count) * 32 + BIG_DIGIT_BITS - 1) / BIG_DIGIT_BITS);
  BigInt* shifted = reduced && work ? make(arithmetic, shiftedDigits) : nullptr;
  BigInt* result = make(arithmetic, digitCount + 1);
  BigInt* power = nullptr;
  if (shifted && result) {
    // Borrows the start of `work` before m is stored there: `count` zero words below the base make
    // base·R, and reducing that mod m gives the base in Montgomery's form.
    uint32_t* words = work->digits;
    memset(words, 0, count * sizeof(uint32_t));
    wordsFromDigits(words + count, count, reduced->digits, reduced->used);
    digitsFromWords(shifted->digits, shiftedDigits, words, 2 * count);
    normalised(shifted, shiftedDigits);
    power = bigModulo(arithmetic, shifted, m);
  }
  bigRelease(arithmetic, reduced);
  bigRelease(arithmetic, shifted);
  if (!power) {
    bigRelease(arithmetic, work);
    bigRelease(arithmetic, result);
    return nullptr;
  }
  uint32_t* const modulus = work->digits;
  uint32_t* const powerWords = modulus + count;
  uint32_t* const resultWords = modulus + 2 * count;
  uint32_t* const t = modulus + 3 * count;
  wordsFromDigits(modulus, count, m->digits, digitCount);
  wordsFromDigits(powerWords, count, power->digits, power->used);
  bigRelease(arithmetic, power);

  // Exists only because m is odd; bigPowerModulo sends even moduli elsewhere.
  const uint32_t inverse = montgomeryWordInverse(modulus[0]);
  bool started = false;
  // `powerWords` holds base^(2^bit). For the exponent 65537, 17 bits, bit 0 copies the base, 16
  // squarings follow and bit 16 multiplies once. Copying at the first set bit saves a product with
  // one, and the non-zero exponent guarantees that `resultWords` gets filled.
  for (uint32_t bit = 0; bit < bits; bit++) {
    if ((exponent->digits[bit / BIG_DIGIT_BITS] >> (bit % BIG_DIGIT_BITS)) & 1) {
      if (started) {
        montgomeryMultiplyWords(resultWords, resultWords, powerWords, modulus, count, inverse, t);
      } else {
        memcpy(resultWords, powerWords, count * sizeof(uint32_t));
        started = true;
      }
    }
    if (bit + 1 == bits) break;
    montgomerySquareWords(powerWords, powerWords, modulus, count, inverse, t);
  }
  // Out of Montgomery's form: divided by R.
  montgomeryReduceWords(resultWords, resultWords, modulus, count, inverse, t);
  digitsFromWords(result->digits, digitCount + 1, resultWords, count);
  bigRelease(arithmetic, work);
  return normalised(result, digitCount + 1);
}

}  // namespace

// Returns a new reference to a value from 0 to |m| - 1, or null after an error; a negative
// exponent and a zero modulus are refused.
BigInt* bigPowerModulo(BigArithmetic& arithmetic, const BigInt* base, const BigInt* exponent,
                       const BigInt* m) {
  if (exponent->sign < 0 || m->used == 0) {
    inconsistent();
    return nullptr;
  }
  // Montgomery's form needs an odd modulus, and montgomeryPower a non-zero exponent. Modulus 1
  // stays on the plain path, where 1 mod 1 gives the correct 0.
  if ((m->digits[0] & 1) && exponent->used > 0 && !(m->used == 1 && m->digits[0] == 1)) {
    uint32_t bits = (exponent->used - 1) * BIG_DIGIT_BITS +
                    (32 - uint32_t(__builtin_clz(exponent->digits[exponent->used - 1])));
    return montgomeryPower(arithmetic, base, exponent, m, bits);
  }
  // Reducing the one covers the exponent 0, for which the loop never runs.
  BigInt* result = bigModulo(arithmetic, arithmetic.one, m);
  BigInt* power = bigModulo(arithmetic, base, m);
  if (!result || !power) {
    bigRelease(arithmetic, result);
    bigRelease(arithmetic, power);
    return nullptr;
  }
  uint32_t bits = exponent->used == 0
                      ? 0
                      : (exponent->used - 1) * BIG_DIGIT_BITS +
                            (32 - uint32_t(__builtin_clz(exponent->digits[exponent->used - 1])));
  for (uint32_t bit = 0; bit < bits; bit++) {
    if ((exponent->digits[bit / BIG_DIGIT_BITS] >> (bit % BIG_DIGIT_BITS)) & 1) {
      BigInt* product = bigMultiply(arithmetic, result, power);
      BigInt* reduced = product ? bigModulo(arithmetic, product, m) : nullptr;
      bigRelease(arithmetic, product);
      bigRelease(arithmetic, result);
      result = reduced;
      // `power` is still held here; it is released below, and the null result is returned as the
      // failure.
      if (!result) break;
    }
    // The square after the top bit would never be used.
    if (bit + 1 == bits) break;
    BigInt* square = bigMultiply(arithmetic, power, power);
    BigInt* reduced = square ? bigModulo(arithmetic, square, m) : nullptr;
    bigRelease(arithmetic, square);
    bigRelease(arithmetic, power);
    power = reduced;
    if (!power) break;
  }
  bigRelease(arithmetic, power);
  // The pointer was just released and is only tested, not followed: null means that a squaring
  // failed, so the partial result must go too.
  if (!power) {
    bigRelease(arithmetic, result);
    return nullptr;
  }
  return result;
}

// Negative, zero or positive as a is below, equal to or above b. For two negatives the order of
// magnitudes is reversed: 5 exceeds 3, so -5 is below -3.
int bigCompare(const BigInt* a, const BigInt* b) {
  if (a->sign != b->sign) {
    if (a->used == 0 && b->used == 0) return 0;
    return a->sign < b->sign ? -1 : 1;
  }
  int magnitude = compareDigits(a->digits, a->used, b->digits, b->used);
  return a->sign > 0 ? magnitude : -magnitude;
}
