// Montgomery arithmetic modulo an odd m held in full 32-bit words, least
// significant first, R = 2^(32·count). The powers of a signature check run
// here: a word product plus two words fits 64 bits exactly, so every step of
// a row is one multiply-accumulate (UMAAL on ARMv6 and up).
#pragma once

#include <stdint.h>

// The negated inverse of the lowest word of m modulo 2^32 (m0 odd).
uint32_t montgomeryWordInverse(uint32_t m0);

// result = a·b·R^-1 mod m for a, b < m, each `count` words; `t` is count + 2
// words of working space. `result` may be `a` or `b`.
void montgomeryMultiplyWords(uint32_t* result, const uint32_t* a, const uint32_t* b, const uint32_t* m,
                             uint32_t count, uint32_t inverse, uint32_t* t);

// result = a·a·R^-1 mod m for a < m: the square's cross products once and
// doubled, then reduced, a quarter fewer multiplications than the product.
// `t` is 2·count + 1 words of working space. `result` may be `a`.
void montgomerySquareWords(uint32_t* result, const uint32_t* a, const uint32_t* m, uint32_t count,
                           uint32_t inverse, uint32_t* t);

// a·R^-1 mod m, out of Montgomery's form: the reduction alone. `t` is
// 2·count + 1 words of working space. `result` may be `a`.
void montgomeryReduceWords(uint32_t* result, const uint32_t* a, const uint32_t* m, uint32_t count,
                           uint32_t inverse, uint32_t* t);

// The 31-bit digits of the integers (bignum.h) as 32-bit words and back:
// the low `wordCount` words (zero-filled above the value), and the
// `digitCount` digits of the words' value (the caller sizes it:
// ceil(32·wordCount / 31) digits hold any value).
void wordsFromDigits(uint32_t* words, uint32_t wordCount, const uint32_t* digits, uint32_t digitCount);
void digitsFromWords(uint32_t* digits, uint32_t digitCount, const uint32_t* words, uint32_t wordCount);
