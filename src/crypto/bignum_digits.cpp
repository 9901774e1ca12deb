// Digit arithmetic of the integers: sums, differences, products and
// quotients of digit arrays, 31 bits to a word, least significant first.
// Digits of 31 bits leave a bit free in every 32-bit word, so a digit product
// plus two digits fits a 64-bit word and a borrow shows in the top bit.
#include "crypto/bignum_digits.h"

#include <string.h>

uint32_t trimmedDigits(const uint32_t* digits, uint32_t count) {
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
static void multiplySchoolbook(uint32_t* result, const uint32_t* a, uint32_t aCount, const uint32_t* b, uint32_t bCount) {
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
  uint32_t aSumCount = trimmedDigits(aSum, half + 1);
  uint32_t bSumCount = trimmedDigits(bSum, half + 1);
  uint32_t middleCount = 2 * half + 2;
  memset(middle, 0, middleCount * sizeof *middle);
  if (aSumCount && bSumCount) multiplyDigits(middle, aSum, aSumCount, bSum, bSumCount, inner);
  subtractDigits(middle, middle, middleCount, result, 2 * half);
  subtractDigits(middle, middle, middleCount, result + 2 * half, highCount + bHighCount);
  addInto(result + half, aCount + bCount - half, middle, trimmedDigits(middle, middleCount));
}

// Digits shifted left by `shift` (0 to 30) bits within 31-bit digits; writes
// count + 1 digits.
static void shiftLeft(uint32_t* result, const uint32_t* digits, uint32_t count, uint32_t shift) {
  uint32_t carry = 0;
  for (uint32_t i = 0; i < count; i++) {
    result[i] = ((digits[i] << shift) | carry) & BIG_DIGIT_MASK;
    carry = digits[i] >> (BIG_DIGIT_BITS - shift);
  }
  result[count] = carry;
}

static void shiftRight(uint32_t* result, const uint32_t* digits, uint32_t count, uint32_t shift) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t above = i + 1 < count ? digits[i + 1] : 0;
    result[i] = (digits[i] >> shift) | ((above << (BIG_DIGIT_BITS - shift)) & BIG_DIGIT_MASK);
  }
}

void divideDigits(uint32_t* quotient, uint32_t* remainder, const uint32_t* a, uint32_t dividendCount,
                  const uint32_t* b, uint32_t divisorCount, uint32_t* u, uint32_t* v) {
  // Knuth's algorithm D in base 2^31. With the divisor shifted until its top
  // digit has bit 30 set, a quotient digit taken from the window's top two
  // digits and corrected with the divisor's second digit is at most one too
  // large, and the add-back catches that.
  uint32_t shift = uint32_t(__builtin_clz(b[divisorCount - 1])) - 1;
  shiftLeft(v, b, divisorCount, shift);
  shiftLeft(u, a, dividendCount, shift);
  uint32_t* const ud = u;
  const uint32_t* const vd = v;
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
    quotient[j] = quotientDigit;
  }
  shiftRight(remainder, ud, divisorCount, shift);
}
