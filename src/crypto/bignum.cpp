// The integers of the signature check. Digits of 31 bits leave a bit free in
// every 32-bit word, so a digit product plus two digits fits a 64-bit word
// and a borrow shows as a negative 64-bit value.
#include "crypto/bignum.h"

#include <stdlib.h>
#include <string.h>

#include <ruq/errors.h>

#include "core/error.h"
#include "memory/memory.h"

namespace {

inline uint32_t larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

void inconsistent() { errorSet(DEV_CRYPTO, ERR_DATA, SEV_FAILURE); }

uint32_t trimmed(const uint32_t* digits, uint32_t count) {
  while (count > 0 && digits[count - 1] == 0) count--;
  return count;
}

int compareDigits(const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount) {
  if (aCount != bCount) return aCount < bCount ? -1 : 1;
  for (uint32_t i = aCount; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// result = a + b with aCount >= bCount; writes aCount + 1 digits. `result`
// may be `a`.
void addDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount) {
  uint32_t carry = 0;
  uint32_t i = 0;
  for (; i < bCount; i++) {
    uint32_t sum = a[i] + b[i] + carry;  // below 2^32: digits are below 2^31
    result[i] = sum & BIG_DIGIT_MASK;
    carry = sum >> BIG_DIGIT_BITS;
  }
  for (; i < aCount; i++) {
    uint32_t sum = a[i] + carry;
    result[i] = sum & BIG_DIGIT_MASK;
    carry = sum >> BIG_DIGIT_BITS;
  }
  result[aCount] = carry;
}

// result = a - b for a >= b (as values, aCount >= bCount); writes aCount
// digits. `result` may be `a`.
void subtractDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount) {
  uint32_t borrow = 0;
  uint32_t i = 0;
  for (; i < bCount; i++) {
    uint32_t difference = a[i] - b[i] - borrow;  // the top bit is set exactly when it went below 0
    result[i] = difference & BIG_DIGIT_MASK;
    borrow = difference >> BIG_DIGIT_BITS;
  }
  for (; i < aCount; i++) {
    uint32_t difference = a[i] - borrow;
    result[i] = difference & BIG_DIGIT_MASK;
    borrow = difference >> BIG_DIGIT_BITS;
  }
}

// Adds `b` into `result` and carries as far as needed; the caller knows the
// sum fits in `resultCount` digits.
void addInto(uint32_t* result, uint32_t resultCount, const uint32_t* b, uint32_t bCount) {
  uint32_t carry = 0;
  uint32_t i = 0;
  for (; i < bCount; i++) {
    uint32_t sum = result[i] + b[i] + carry;
    result[i] = sum & BIG_DIGIT_MASK;
    carry = sum >> BIG_DIGIT_BITS;
  }
  for (; carry && i < resultCount; i++) {
    uint32_t sum = result[i] + carry;
    result[i] = sum & BIG_DIGIT_MASK;
    carry = sum >> BIG_DIGIT_BITS;
  }
}

// Writes aCount + bCount digits. Each step's sum stays below 2^62, and the
// carry below 2^31, so the carry fits the digit above.
void multiplySchoolbook(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount) {
  memset(result, 0, (aCount + bCount) * sizeof *result);
  for (uint32_t i = 0; i < aCount; i++) {
    uint64_t multiplier = a[i];
    uint64_t carry = 0;
    uint32_t* row = result + i;
    for (uint32_t j = 0; j < bCount; j++) {
      uint64_t step = multiplier * b[j] + row[j] + carry;
      row[j] = uint32_t(step) & BIG_DIGIT_MASK;
      carry = step >> BIG_DIGIT_BITS;
    }
    row[bCount] = uint32_t(carry);
  }
}

// Scratch digits that multiplyDigits may use for operands of at most `count`
// digits: each Karatsuba level takes 4·half + 4 and recurses on at most
// half + 1 digits (the sums); an uneven split takes less. The bound grows
// with `count`, so it also covers the trimmed sums.
uint64_t scratchNeeded(uint64_t count) {
  if (count < BIG_KARATSUBA_DIGITS) return 0;
  uint64_t half = (count + 1) / 2;
  return 4 * half + 4 + scratchNeeded(half + 1);
}

// result = a * b, aCount + bCount digits: schoolbook below the threshold,
// otherwise Karatsuba split at half the longer operand's digits, rounded up:
// with a = a1·B^h + a0 and b = b1·B^h + b0, a·b = z2·B^2h + z1·B^h + z0 where
// z0 = a0·b0, z2 = a1·b1 and z1 = (a0 + a1)(b0 + b1) − z0 − z2. When the
// shorter operand has no high half, b1 = 0 and z1 is a1·b0: two products.
void multiplyDigits(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount,
                    uint32_t* scratch) {
  if (aCount < bCount) {
    const uint32_t* swap = a;
    a = b;
    b = swap;
    uint32_t swapCount = aCount;
    aCount = bCount;
    bCount = swapCount;
  }
  if (bCount < BIG_KARATSUBA_DIGITS) {
    multiplySchoolbook(result, a, aCount, b, bCount);
    return;
  }
  uint32_t half = (aCount + 1) / 2;
  uint32_t highCount = aCount - half;

  if (bCount <= half) {
    uint32_t* high = scratch;  // a1·b, highCount + bCount digits
    uint32_t* inner = scratch + highCount + bCount;
    multiplyDigits(result, a, half, b, bCount, inner);
    memset(result + half + bCount, 0, highCount * sizeof *result);
    multiplyDigits(high, a + half, highCount, b, bCount, inner);
    addInto(result + half, highCount + bCount, high, highCount + bCount);
    return;
  }

  uint32_t bHighCount = bCount - half;
  uint32_t* aSum = scratch;                 // half + 1 digits
  uint32_t* bSum = scratch + half + 1;      // half + 1 digits
  uint32_t* middle = scratch + 2 * half + 2;  // 2·half + 2 digits
  uint32_t* inner = scratch + 4 * half + 4;

  multiplyDigits(result, a, half, b, half, inner);  // z0 in the low 2·half digits
  multiplyDigits(result + 2 * half, a + half, highCount, b + half, bHighCount, inner);  // z2 above

  addDigits(aSum, a, half, a + half, highCount);
  addDigits(bSum, b, half, b + half, bHighCount);
  uint32_t aSumCount = trimmed(aSum, half + 1);
  uint32_t bSumCount = trimmed(bSum, half + 1);
  uint32_t middleCount = 2 * half + 2;
  memset(middle, 0, middleCount * sizeof *middle);
  if (aSumCount && bSumCount) multiplyDigits(middle, aSum, aSumCount, bSum, bSumCount, inner);
  subtractDigits(middle, middle, middleCount, result, 2 * half);
  subtractDigits(middle, middle, middleCount, result + 2 * half, highCount + bHighCount);
  addInto(result + half, aCount + bCount - half, middle, trimmed(middle, middleCount));
}

// Digits shifted left by `shift` (0 to 30) bits within 31-bit digits; writes
// count + 1 digits.
void shiftLeft(uint32_t* result, const uint32_t* digits, uint32_t count, uint32_t shift) {
  uint32_t carry = 0;
  for (uint32_t i = 0; i < count; i++) {
    result[i] = ((digits[i] << shift) | carry) & BIG_DIGIT_MASK;
    carry = digits[i] >> (BIG_DIGIT_BITS - shift);
  }
  result[count] = carry;
}

void shiftRight(uint32_t* result, const uint32_t* digits, uint32_t count, uint32_t shift) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t above = i + 1 < count ? digits[i + 1] : 0;
    result[i] = (digits[i] >> shift) | ((above << (BIG_DIGIT_BITS - shift)) & BIG_DIGIT_MASK);
  }
}

}  // namespace

namespace {

bool allocationFailed() {
  inconsistent();
  return false;
}

// Room for `count` digits in `value`, grown with the system allocator.
bool reserve(BigInt* value, uint32_t count) {
  if (count == 0) count = 1;
  if (value->allocated >= count) return true;
  if (uint64_t(count) * sizeof(uint32_t) > SIZE_MAX) return allocationFailed();  // a 32-bit size would wrap
  auto* digits = static_cast<uint32_t*>(ruqReallocOS(value->digits, size_t(count) * sizeof(uint32_t), 1));
  if (!digits) return allocationFailed();
  value->digits = digits;
  value->allocated = count;
  return true;
}

// A value with one reference on the live list, with room for `count` digits;
// its digits are not cleared.
BigInt* make(BigArithmetic& arithmetic, uint32_t count) {
  BigInt* value = arithmetic.free;
  if (value) {
    arithmetic.free = value->next;
  } else {
    value = static_cast<BigInt*>(ruqMallocOS(sizeof(BigInt), 1));
    if (!value) {
      allocationFailed();
      return nullptr;
    }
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
  if (!reserve(value, count)) {
    bigRelease(arithmetic, value);
    return nullptr;
  }
  return value;
}

// Drops leading zero digits; zero is positive.
BigInt* normalised(BigInt* value, uint32_t count) {
  value->used = trimmed(value->digits, count);
  if (value->used == 0) value->sign = 1;
  return value;
}

void freeValue(BigInt* value) {
  free(value->digits);
  free(value);
}

BigInt* makeConstant(BigArithmetic& arithmetic, int32_t number) {
  BigInt* value = make(arithmetic, 1);
  if (!value) return nullptr;
  value->references = BIG_PERMANENT;
  value->sign = number < 0 ? -1 : 1;
  value->digits[0] = uint32_t(number < 0 ? -number : number);
  return normalised(value, 1);
}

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
  uint32_t count = larger(a->used, b->used) + 1;
  BigInt* result = make(arithmetic, count);
  if (!result) return nullptr;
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

void bigRelease(BigArithmetic& arithmetic, BigInt* value) {
  if (!value || value->references == BIG_PERMANENT) return;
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
  if (pendingBits > 0) value->digits[digit++] = uint32_t(pending);
  return normalised(value, digit);
}

int bigToBytes(const BigInt* value, uint8_t* bytes, uint32_t length) {
  memset(bytes, 0, length);
  uint64_t pending = 0;
  uint32_t pendingBits = 0;
  uint32_t next = length;
  for (uint32_t i = 0; i <= value->used; i++) {
    if (i < value->used) {
      pending |= uint64_t(value->digits[i]) << pendingBits;
      pendingBits += BIG_DIGIT_BITS;
    } else {
      pendingBits = 64;  // the last digit's bits, all of them
    }
    for (; pendingBits >= 8 && (i < value->used || pending != 0); pendingBits -= 8) {
      uint8_t byte = uint8_t(pending);
      pending >>= 8;
      if (next > 0) {
        bytes[--next] = byte;
      } else if (byte != 0) {
        return 1;
      }
    }
  }
  return 0;
}

BigInt* bigAdd(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  return addSigned(arithmetic, a, b, b->sign);
}

BigInt* bigSubtract(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  return addSigned(arithmetic, a, b, -b->sign);
}

BigInt* bigMultiply(BigArithmetic& arithmetic, const BigInt* a, const BigInt* b) {
  if (a->used == 0 || b->used == 0) return make(arithmetic, 1);
  uint32_t count = a->used + b->used;
  uint32_t* scratch = scratchFor(arithmetic, a->used, b->used);
  if (!scratch) return nullptr;
  BigInt* result = make(arithmetic, count);
  if (!result) return nullptr;
  multiplyDigits(result->digits, a->digits, a->used, b->digits, b->used, scratch);
  result->sign = a->sign * b->sign;
  return normalised(result, count);
}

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
    // Knuth's algorithm D in base 2^31: the divisor shifted until its top
    // digit has bit 30 set, so each estimated quotient digit is at most two
    // too large before the correction with the second digit, which leaves it
    // at most one too large; the add-back catches that.
    BigInt* u = make(arithmetic, dividendCount + 1);
    BigInt* v = make(arithmetic, divisorCount + 1);
    if (!u || !v) {
      bigRelease(arithmetic, u);
      bigRelease(arithmetic, v);
      bigRelease(arithmetic, q);
      bigRelease(arithmetic, r);
      return 1;
    }
    uint32_t shift = uint32_t(__builtin_clz(b->digits[divisorCount - 1])) - 1;
    shiftLeft(v->digits, b->digits, divisorCount, shift);
    shiftLeft(u->digits, a->digits, dividendCount, shift);
    uint32_t* ud = u->digits;
    const uint32_t* vd = v->digits;
    const uint64_t top = vd[divisorCount - 1];
    const uint64_t second = vd[divisorCount - 2];
    // The top digit's reciprocal, so that no digit needs a 64-bit division
    // (a library call on 32-bit ARM): with the top at least 2^30 it fits 32
    // bits, and the estimate it gives is at most three below the quotient.
    const uint32_t reciprocal = uint32_t(((uint64_t(1) << 62) - 1) / top);
    for (uint32_t j = dividendCount - divisorCount + 1; j-- > 0;) {
      uint32_t* window = ud + j;
      uint64_t numerator = (uint64_t(window[divisorCount]) << BIG_DIGIT_BITS) | window[divisorCount - 1];
      uint64_t estimate = (uint64_t(uint32_t(numerator >> 30)) * reciprocal) >> 32;
      uint64_t rest = numerator - estimate * top;
      while (rest >= top) {
        estimate++;
        rest -= top;
      }
      while (estimate > BIG_DIGIT_MASK ||
             estimate * second > ((rest << BIG_DIGIT_BITS) | window[divisorCount - 2])) {
        estimate--;
        rest += top;
        if (rest > BIG_DIGIT_MASK) break;
      }
      // window -= digit · v; the correction above leaves the digit below 2^31.
      const uint32_t digit = uint32_t(estimate);
      uint64_t carry = 0;
      uint32_t borrow = 0;
      for (uint32_t i = 0; i < divisorCount; i++) {
        uint64_t product = uint64_t(digit) * vd[i] + carry;
        carry = product >> BIG_DIGIT_BITS;
        uint32_t difference = window[i] - (uint32_t(product) & BIG_DIGIT_MASK) - borrow;
        window[i] = difference & BIG_DIGIT_MASK;
        borrow = difference >> BIG_DIGIT_BITS;
      }
      uint32_t highDifference = window[divisorCount] - uint32_t(carry) - borrow;
      window[divisorCount] = highDifference & BIG_DIGIT_MASK;
      uint32_t quotientDigit = digit;
      if (highDifference >> BIG_DIGIT_BITS) {  // went below zero: one too many
        quotientDigit--;
        addInto(window, divisorCount + 1, vd, divisorCount);
        window[divisorCount] = 0;
      }
      q->digits[j] = quotientDigit;
    }
    normalised(q, dividendCount - divisorCount + 1);
    shiftRight(r->digits, ud, divisorCount, shift);
    normalised(r, divisorCount);
    bigRelease(arithmetic, u);
    bigRelease(arithmetic, v);
  }
  if (q->used) q->sign = a->sign * b->sign;
  if (r->used) r->sign = a->sign;
  if (quotient) *quotient = q;
  else bigRelease(arithmetic, q);
  if (remainder) *remainder = r;
  else bigRelease(arithmetic, r);
  return 0;
}

BigInt* bigModulo(BigArithmetic& arithmetic, const BigInt* a, const BigInt* m) {
  BigInt* remainder;
  if (bigDivide(arithmetic, a, m, nullptr, &remainder) != 0) return nullptr;
  if (remainder->sign > 0) return remainder;
  BigInt* positive = addSigned(arithmetic, remainder, m, 1);
  bigRelease(arithmetic, remainder);
  return positive;
}

BigInt* bigPowerModulo(BigArithmetic& arithmetic, const BigInt* base, const BigInt* exponent,
                       const BigInt* m) {
  if (exponent->sign < 0 || m->used == 0) {
    inconsistent();
    return nullptr;
  }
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
  if (!power) {
    bigRelease(arithmetic, result);
    return nullptr;
  }
  return result;
}

int bigCompare(const BigInt* a, const BigInt* b) {
  if (a->sign != b->sign) {
    if (a->used == 0 && b->used == 0) return 0;
    return a->sign < b->sign ? -1 : 1;
  }
  int magnitude = compareDigits(a->digits, a->used, b->digits, b->used);
  return a->sign > 0 ? magnitude : -magnitude;
}
