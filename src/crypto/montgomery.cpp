// Montgomery products, squares and reductions over 32-bit words. The rows
// are unrolled four words to a turn; each word of a row is one
// multiply-accumulate, with the carry of the row in `hi`.
#include "crypto/montgomery.h"

#include <string.h>

namespace {

// lo:hi = a·b + lo + hi, which never overflows: (2^32 - 1)^2 + 2·(2^32 - 1)
// is 2^64 - 1. GCC does not make UMAAL of the C form (it spends five more
// instructions on the two additions), hence the instruction where it exists.
inline void multiplyAdd(uint32_t& lo, uint32_t& hi, uint32_t a, uint32_t b) {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6 && (!defined(__thumb__) || defined(__thumb2__))
  asm("umaal %0, %1, %2, %3" : "+r"(lo), "+r"(hi) : "r"(a), "r"(b));
#else
  const uint64_t sum = uint64_t(a) * b + lo + hi;
  lo = uint32_t(sum);
  hi = uint32_t(sum >> 32);
#endif
}

// words += multiplier · factor over `count` words; returns the carry out.
inline uint32_t addProductRow(uint32_t* words, const uint32_t* factor, uint32_t count, uint32_t multiplier) {
  uint32_t carry = 0, j = 0;
  for (; j + 4 <= count; j += 4) {
    uint32_t w0 = words[j], w1 = words[j + 1], w2 = words[j + 2], w3 = words[j + 3];
    multiplyAdd(w0, carry, multiplier, factor[j]);
    multiplyAdd(w1, carry, multiplier, factor[j + 1]);
    multiplyAdd(w2, carry, multiplier, factor[j + 2]);
    multiplyAdd(w3, carry, multiplier, factor[j + 3]);
    words[j] = w0, words[j + 1] = w1, words[j + 2] = w2, words[j + 3] = w3;
  }
  for (; j < count; j++) multiplyAdd(words[j], carry, multiplier, factor[j]);
  return carry;
}

// -1, 0 or 1 comparing two arrays of `count` words.
int compareWords(const uint32_t* a, const uint32_t* b, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// result = value - m over `count` words, the borrow out dropped (the caller
// knows value, with its top word `high`, is at least m).
void subtractModulus(uint32_t* result, const uint32_t* value, const uint32_t* m, uint32_t count) {
  uint32_t borrow = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint64_t difference = uint64_t(value[i]) - m[i] - borrow;
    result[i] = uint32_t(difference);
    borrow = uint32_t(difference >> 32) & 1;
  }
}

// Below 2m with the top word `high` (0 or 1), into [0, m).
void finish(uint32_t* result, const uint32_t* value, uint32_t high, const uint32_t* m, uint32_t count) {
  if (high != 0 || compareWords(value, m, count) >= 0) {
    subtractModulus(result, value, m, count);
  } else if (result != value) {
    memcpy(result, value, count * sizeof *result);
  }
}

// s (2·count words, below m·R) times R^-1 mod m into `result`: each step adds
// the multiple of m that clears the lowest word still in play.
void reduce(uint32_t* result, uint32_t* s, const uint32_t* m, uint32_t count, uint32_t inverse) {
  uint32_t extra = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t q = s[i] * inverse;
    const uint64_t sum = uint64_t(s[i + count]) + addProductRow(s + i, m, count, q) + extra;
    s[i + count] = uint32_t(sum);
    extra = uint32_t(sum >> 32);
  }
  finish(result, s + count, extra, m, count);
}

}  // namespace

// Newton's iteration doubles the correct low bits of an inverse each step:
// x = m0 is right to 3 bits for odd m0 (m0·m0 = 1 mod 8), so four steps give
// 48 > 32.
uint32_t montgomeryWordInverse(uint32_t m0) {
  uint32_t x = m0;
  for (int step = 0; step < 4; step++) x *= 2 - m0 * x;
  return 0u - x;
}

// Koç's CIOS with its two inner loops fused: for each word a[i], q is chosen
// so that t + a[i]·b + q·m has a zero lowest word, and the sum moves down one
// word as it is made. The product's carry and the reduction's run side by
// side; t stays below 2m, and one subtraction brings it below m.
void montgomeryMultiplyWords(uint32_t* result, const uint32_t* a, const uint32_t* b, const uint32_t* m,
                             uint32_t count, uint32_t inverse, uint32_t* t) {
  memset(t, 0, (count + 2) * sizeof *t);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t multiplier = a[i];
    uint32_t low = t[0], productCarry = 0, reductionCarry = 0;
    multiplyAdd(low, productCarry, multiplier, b[0]);
    const uint32_t q = low * inverse;
    multiplyAdd(low, reductionCarry, q, m[0]);  // low is now 0
    uint32_t j = 1;
    for (; j + 4 <= count; j += 4) {
      uint32_t w0 = t[j], w1 = t[j + 1], w2 = t[j + 2], w3 = t[j + 3];
      multiplyAdd(w0, productCarry, multiplier, b[j]);
      multiplyAdd(w0, reductionCarry, q, m[j]);
      multiplyAdd(w1, productCarry, multiplier, b[j + 1]);
      multiplyAdd(w1, reductionCarry, q, m[j + 1]);
      multiplyAdd(w2, productCarry, multiplier, b[j + 2]);
      multiplyAdd(w2, reductionCarry, q, m[j + 2]);
      multiplyAdd(w3, productCarry, multiplier, b[j + 3]);
      multiplyAdd(w3, reductionCarry, q, m[j + 3]);
      t[j - 1] = w0, t[j] = w1, t[j + 1] = w2, t[j + 2] = w3;
    }
    for (; j < count; j++) {
      uint32_t w = t[j];
      multiplyAdd(w, productCarry, multiplier, b[j]);
      multiplyAdd(w, reductionCarry, q, m[j]);
      t[j - 1] = w;
    }
    const uint64_t top = uint64_t(t[count]) + productCarry + reductionCarry;
    t[count - 1] = uint32_t(top);
    t[count] = uint32_t(top >> 32);
  }
  finish(result, t, t[count], m, count);
}

void montgomerySquareWords(uint32_t* result, const uint32_t* a, const uint32_t* m, uint32_t count,
                           uint32_t inverse, uint32_t* t) {
  // The cross products a[i]·a[j], i < j, each once.
  memset(t, 0, (2 * count + 1) * sizeof *t);
  for (uint32_t i = 0; i + 1 < count; i++) t[i + count] = addProductRow(t + 2 * i + 1, a + i + 1, count - 1 - i, a[i]);
  // Doubled, with the squares a[i]^2 added on the diagonal; a^2 < R^2, so
  // nothing carries out of the top.
  uint32_t shifted = 0, carry = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t low = t[2 * i], high = t[2 * i + 1];
    uint32_t doubledLow = low << 1 | shifted, doubledHigh = high << 1 | low >> 31;
    shifted = high >> 31;
    multiplyAdd(doubledLow, carry, a[i], a[i]);
    const uint64_t sum = uint64_t(doubledHigh) + carry;
    t[2 * i] = doubledLow;
    t[2 * i + 1] = uint32_t(sum);
    carry = uint32_t(sum >> 32);
  }
  reduce(result, t, m, count, inverse);
}

void montgomeryReduceWords(uint32_t* result, const uint32_t* a, const uint32_t* m, uint32_t count,
                           uint32_t inverse, uint32_t* t) {
  memcpy(t, a, count * sizeof *t);
  memset(t + count, 0, (count + 1) * sizeof *t);
  reduce(result, t, m, count, inverse);
}

void wordsFromDigits(uint32_t* words, uint32_t wordCount, const uint32_t* digits, uint32_t digitCount) {
  uint64_t bits = 0;
  uint32_t held = 0, w = 0;
  for (uint32_t d = 0; d < digitCount && w < wordCount; d++) {
    bits |= uint64_t(digits[d]) << held;
    held += 31;
    if (held >= 32) {
      words[w++] = uint32_t(bits);
      bits >>= 32;
      held -= 32;
    }
  }
  if (w < wordCount) words[w++] = uint32_t(bits);
  while (w < wordCount) words[w++] = 0;
}

void digitsFromWords(uint32_t* digits, uint32_t digitCount, const uint32_t* words, uint32_t wordCount) {
  uint64_t bits = 0;
  uint32_t held = 0, w = 0;
  for (uint32_t d = 0; d < digitCount; d++) {
    if (held < 31 && w < wordCount) {
      bits |= uint64_t(words[w++]) << held;
      held += 32;
    }
    digits[d] = uint32_t(bits) & 0x7FFFFFFF;
    bits >>= 31;
    held = held >= 31 ? held - 31 : 0;
  }
}
