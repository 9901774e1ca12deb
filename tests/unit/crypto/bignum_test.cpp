#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <ruq/errors.h>

#include "crypto/bignum.h"
#include "crypto_fixture.h"
#include "vectors.h"

namespace {

class Integers : public CryptoDevice {
 protected:
  void SetUp() override {
    CryptoDevice::SetUp();
    ASSERT_EQ(bigBegin(arithmetic), 0);
  }
  void TearDown() override {
    for (BigInt* value : made) bigRelease(arithmetic, value);
    EXPECT_EQ(bigEnd(arithmetic), 0) << "values left on the live list";
    expectError(ERR_NONE, 0);
    CryptoDevice::TearDown();
  }

  // Values are released when the test ends.
  BigInt* keep(BigInt* value) {
    EXPECT_NE(value, nullptr);
    if (value) made.push_back(value);
    return value;
  }
  // "-1f..." is negative.
  BigInt* number(const std::string& text) {
    bool negative = !text.empty() && text[0] == '-';
    std::string hex = negative ? text.substr(1) : text;
    if (hex.size() % 2) hex = "0" + hex;
    Bytes bytes = fromHex(hex);
    BigInt* value = keep(bigFromBytes(arithmetic, bytes.data(), uint32_t(bytes.size())));
    return negative ? keep(bigSubtract(arithmetic, arithmetic.zero, value)) : value;
  }
  std::string text(const BigInt* value) {
    if (!value) return "(null)";
    Bytes bytes(value->used * 4 + 1);
    EXPECT_EQ(bigToBytes(value, bytes.data(), uint32_t(bytes.size())), 0);
    std::string hex = toHex(bytes);
    size_t first = hex.find_first_not_of('0');
    hex = first == std::string::npos ? "0" : hex.substr(first);
    return (value->sign < 0 && value->used ? "-" : "") + hex;
  }
  // A random value of exactly `digits` digits, of either sign.
  BigInt* randomNumber(std::mt19937& random, uint32_t digits, bool mayBeNegative = true) {
    Bytes bytes(digits * 4);
    for (auto& byte : bytes) byte = uint8_t(random());
    BigInt* value = keep(bigFromBytes(arithmetic, bytes.data(), uint32_t(bytes.size())));
    // Cut to the digit count: the value modulo 2^(31·digits), top digit set.
    value->digits[digits - 1] |= 1u << 30;
    value->used = digits;
    if (mayBeNegative && random() % 2) value = keep(bigSubtract(arithmetic, arithmetic.zero, value));
    return value;
  }

  BigArithmetic arithmetic{};
  std::vector<BigInt*> made;
};

// Worked out with Python's integers: truncating division, the remainder
// taking the dividend's sign.
struct KnownCase {
  const char* a;
  const char* b;
  const char* product;
  const char* quotient;
  const char* remainder;
};
const KnownCase kKnown[] = {
    {"f2a74de452e6b438", "-e5269e0d37", "-d934435296c07ef37f11479008", "-10f15b3", "2f5e14f3c3"},
    {"-76bb5881ed162ae2eb1547f15052434b9b5df9e7769b10f4205b4907a70c31012f037b64ce4228c38fb2918f135d25f557203",
     "-763353c95e761d17731af10506bf2efc6f87718",
     "36d228faa7c4a369140fa1d9feb4840de7de792155a1e95bcca19710f39e483444fb98d239137326e0d9b0b2d28df1c9b688023ffdda"
     "86e2d994dbd736ccadf78dcb6cea1548",
     "10126971e72a2b1afbb6b49adda46c348199535aab2d1f5f55824ef04b7c320", "-60427730b193808254037b5cdec8668bb674703"},
    {"a217bdbc496cb8e81973e0becd7b03898d190f9ebdacc0cb1e29c658cda1495e60af593bd04cf0fd630f1f29d0da9",
     "9a61d2e44158bae97ba94d0eda82f8f6d05584ef8aa38922766581e27a1c08a6a63ec24ede6a46b4cb2424a23d596",
     "61c038aa28acdf0960e55e5d3e51812153aa030ec7bdcaf7960c9a790bf744d98e847d0035efed1084ebabdf8478a979c640853a5c9bc5"
     "62a716b984f5be6c0ddda1bc18be38d8804dbb8492a147b26592f478489a9098959e8c7e9e06",
     "1", "7b5ead80813fdfe9dca93aff2f80a92bcc38aaf330937a8a7c44476538540b7ba7096ecf1e2aa4897eafa8793813"},
    {"-1de06c1600a35a099950d836f675cc81e74ef5e8e25d940ed904759531985d5d9dc9f81818e811892f902b",
     "1e51821fb17c2390c192cfd3ac94af0f21ddb66cad4a268d116ece1738f7d93d9c172411e20b8f6b0d549b",
     "-389cfdc70d042cfc9362581d03f868c4406caace2d7082cf147e037570a06a32cb8b83f63cd96a2ebb619d50888beb5b1f66ba7a5f0c5"
     "f6e2b5d7c540fdb7cf34102a998bf303e1d545a3cc1daeae2e7d52f6496609",
     "0", "-1de06c1600a35a099950d836f675cc81e74ef5e8e25d940ed904759531985d5d9dc9f81818e811892f902b"},
};

// Divisions whose first estimate of a quotient digit is one too large even
// after the correction with the divisor's second digit, so the divisor is
// added back (found by simulating the algorithm in base 2^31); quotient and
// remainder from Python.
const struct {
  const char* a;
  const char* b;
  const char* quotient;
  const char* remainder;
} kAddBack[] = {
    {"40000001fffffffe0000000600000007ffffffe", "100000007fffffffbfffffff", "3fffffffffffffff",
     "1200000003ffffffd"},
    {"7ffffffe7ffffffead98ab2400000006214dd69", "10000000200000007fffffff", "7ffffffd7fffffff",
     "ad98ab41ffffffe6214dd68"},
    {"7ffffffefffffffc0000000a00000007fffffff", "1fffffffbfffffff7ffffffe", "3fffffffffffffff",
     "dffffffffffffffd"},
};

TEST_F(Integers, DivisionsThatAddTheDivisorBackMatchWorkedValues) {
  for (const auto& known : kAddBack) {
    SCOPED_TRACE(known.a);
    BigInt* quotient = nullptr;
    BigInt* remainder = nullptr;
    ASSERT_EQ(bigDivide(arithmetic, number(known.a), number(known.b), &quotient, &remainder), 0);
    EXPECT_EQ(text(keep(quotient)), known.quotient);
    EXPECT_EQ(text(keep(remainder)), known.remainder);
  }
}

TEST_F(Integers, ProductsAndDivisionsMatchWorkedValues) {
  for (const KnownCase& known : kKnown) {
    SCOPED_TRACE(known.a);
    BigInt* a = number(known.a);
    BigInt* b = number(known.b);
    EXPECT_EQ(text(keep(bigMultiply(arithmetic, a, b))), known.product);
    BigInt* quotient = nullptr;
    BigInt* remainder = nullptr;
    ASSERT_EQ(bigDivide(arithmetic, a, b, &quotient, &remainder), 0);
    keep(quotient);
    keep(remainder);
    EXPECT_EQ(text(quotient), known.quotient);
    EXPECT_EQ(text(remainder), known.remainder);
  }
}

// Sizes on both sides of the Karatsuba threshold, even and uneven splits,
// operands of very different lengths, and the sizes of RSA keys.
TEST_F(Integers, ProductsAgreeWithDivisionAndDistributeAtEverySize) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {2, 1},   {11, 11}, {11, 12}, {12, 12},  {13, 12},
                                                 {12, 25}, {23, 24}, {24, 24}, {25, 7},  {35, 12},  {40, 21},
                                                 {67, 67}, {67, 34}, {70, 12}, {133, 67}, {134, 134}, {265, 133}};
  std::mt19937 random(2024);
  for (auto [aDigits, bDigits] : sizes) {
    SCOPED_TRACE(testing::Message() << aDigits << " by " << bDigits << " digits");
    BigInt* a = randomNumber(random, aDigits);
    BigInt* b = randomNumber(random, bDigits);
    BigInt* c = randomNumber(random, bDigits);
    BigInt* product = keep(bigMultiply(arithmetic, a, b));
    EXPECT_EQ(bigCompare(product, keep(bigMultiply(arithmetic, b, a))), 0);
    // a·(b + c) = a·b + a·c
    BigInt* sum = keep(bigAdd(arithmetic, b, c));
    EXPECT_EQ(bigCompare(keep(bigMultiply(arithmetic, a, sum)),
                         keep(bigAdd(arithmetic, product, keep(bigMultiply(arithmetic, a, c))))),
              0);
    // (a·b + r) / b = a remainder r, for r below b with the sign of a·b.
    BigInt* r = keep(bigModulo(arithmetic, c, b));
    if (product->sign < 0) r = keep(bigSubtract(arithmetic, arithmetic.zero, r));
    BigInt* quotient = nullptr;
    BigInt* remainder = nullptr;
    ASSERT_EQ(bigDivide(arithmetic, keep(bigAdd(arithmetic, product, r)), b, &quotient, &remainder), 0);
    keep(quotient);
    keep(remainder);
    EXPECT_EQ(text(quotient), text(a));
    EXPECT_EQ(text(remainder), text(r));
    // Squares, the exponentiation's main work, through the same product.
    BigInt* square = keep(bigMultiply(arithmetic, a, a));
    ASSERT_EQ(bigDivide(arithmetic, square, a, &quotient, &remainder), 0);
    EXPECT_EQ(text(keep(quotient)), text(a));
    EXPECT_EQ(keep(remainder)->used, 0u);
  }
}

// Fermat: for a prime p, a^(p-1) mod p = 1 and a^p mod p = a. The Mersenne
// primes 2^127 - 1 and 2^521 - 1 (17 digits, past the threshold).
TEST_F(Integers, PowersModuloAPrimeObeyFermat) {
  for (int bits : {127, 521}) {
    std::string hex = std::string(1, "0137"[bits % 4]) + std::string(size_t(bits / 4), 'f');
    BigInt* p = number(hex);
    BigInt* pMinusOne = keep(bigSubtract(arithmetic, p, arithmetic.one));
    for (const char* base : {"3", "1234567890abcdef1234567890abcdef", "-5"}) {
      SCOPED_TRACE(testing::Message() << "2^" << bits << " - 1, base " << base);
      BigInt* a = number(base);
      EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, a, pMinusOne, p))), "1");
      EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, a, p, p))), text(keep(bigModulo(arithmetic, a, p))));
    }
  }
  // Exponent 0 gives 1 (0 modulo 1).
  BigInt* seven = number("7");
  EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, seven, arithmetic.zero, seven))), "1");
  EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, seven, seven, arithmetic.one))), "0");
}

// Odd moduli take Montgomery's form, even ones the plain products and
// divisions: both must give what products reduced one at a time give. Small
// exponents against repeated multiplication, and 65537 (a signature's) as
// 16 reduced squarings times the base, at sizes around one digit, the
// Karatsuba threshold and a 2048-bit key, with bases of 0, m - 1, above m
// and below 0.
TEST_F(Integers, PowersOfOddAndEvenModuliMatchReducedProducts) {
  std::mt19937 random(65537);
  auto reducedProduct = [&](const BigInt* a, const BigInt* b, const BigInt* m) {
    BigInt* product = keep(bigMultiply(arithmetic, a, b));
    return keep(bigModulo(arithmetic, product, m));
  };
  for (uint32_t digits : {1u, 2u, 11u, 12u, 67u}) {
    for (bool odd : {true, false}) {
      BigInt* m = randomNumber(random, digits, false);
      m->digits[0] = odd ? (m->digits[0] | 1) : (m->digits[0] & ~1u);
      if (digits == 1 && m->digits[0] < 3) m->digits[0] += 4;
      BigInt* mMinusOne = keep(bigSubtract(arithmetic, m, arithmetic.one));
      std::vector<BigInt*> bases = {arithmetic.zero, mMinusOne, randomNumber(random, digits + 3),
                                    randomNumber(random, digits), number("-5")};
      for (size_t b = 0; b < bases.size(); b++) {
        SCOPED_TRACE(testing::Message() << digits << " digits, " << (odd ? "odd" : "even") << ", base " << b);
        BigInt* base = keep(bigModulo(arithmetic, bases[b], m));
        BigInt* expected = base;
        for (int exponent = 1; exponent <= 5; exponent++) {
          char hex[4];
          snprintf(hex, sizeof hex, "%x", exponent);
          EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, bases[b], number(hex), m))), text(expected))
              << "exponent " << exponent;
          expected = reducedProduct(expected, base, m);
        }
        BigInt* squared = base;
        for (int square = 0; square < 16; square++) squared = reducedProduct(squared, squared, m);
        EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, bases[b], number("10001"), m))),
                  text(reducedProduct(squared, base, m)));
      }
    }
  }
}

// Moduli that fill their top 32-bit word, or barely start one, are where the
// Montgomery sums carry out of the top word and need the final subtraction
// most often; 2^2048 - 1 and 2^2080 + 1 leave a tail of words beyond the
// four-word turns of the rows.
TEST_F(Integers, PowersOfModuliAtWordBoundariesMatchReducedProducts) {
  auto reducedProduct = [&](const BigInt* a, const BigInt* b, const BigInt* m) {
    BigInt* product = keep(bigMultiply(arithmetic, a, b));
    return keep(bigModulo(arithmetic, product, m));
  };
  const std::string ones2048(512, 'f');
  const std::string moduli[] = {"fffffffb", "100000001", "ffffffffffffffc5", "7fffffffffffffffffffffffffffffff",
                                ones2048, "1" + std::string(519, '0') + "1"};
  std::mt19937 random(2048);
  for (const std::string& hex : moduli) {
    BigInt* m = number(hex);
    BigInt* mMinusOne = keep(bigSubtract(arithmetic, m, arithmetic.one));
    BigInt* mMinusTwo = keep(bigSubtract(arithmetic, mMinusOne, arithmetic.one));
    std::vector<BigInt*> bases = {mMinusOne, mMinusTwo, keep(bigModulo(arithmetic, randomNumber(random, m->used + 1), m))};
    for (size_t b = 0; b < bases.size(); b++) {
      SCOPED_TRACE(testing::Message() << "modulus " << hex.size() << " hex digits starting " << hex.substr(0, 4)
                                      << ", base " << b);
      BigInt* base = bases[b];
      BigInt* squared = base;
      for (int square = 0; square < 16; square++) squared = reducedProduct(squared, squared, m);
      EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, base, number("3"), m))),
                text(reducedProduct(reducedProduct(base, base, m), base, m)));
      EXPECT_EQ(text(keep(bigPowerModulo(arithmetic, base, number("10001"), m))),
                text(reducedProduct(squared, base, m)));
    }
  }
}

TEST_F(Integers, ComparisonGoesBySignThenLengthThenDigits) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0", "0", 0},         {"-1", "1", -1},      {"1", "-1", 1},
      {"80000000", "7fffffff", 1},  {"-80000000", "-7fffffff", -1},
      {"100000000000000000", "ffffffffffffffff", 1},
      {"123456789abcdef", "123456789abcdf0", -1}, {"-123456789abcdef", "-123456789abcdef", 0},
      {"0", "-0", 0},
  };
  for (const auto& comparison : cases) {
    EXPECT_EQ(bigCompare(number(comparison.a), number(comparison.b)), comparison.expected)
        << comparison.a << " against " << comparison.b;
  }
}

TEST_F(Integers, BytesBecomeTheirValueWithLeadingZerosIgnored) {
  const uint8_t bytes[] = {0, 0, 0, 0x01, 0x00, 0xFF, 0x80, 0x7F, 0xFF, 0xFF, 0xFF, 0xFE};
  BigInt* value = keep(bigFromBytes(arithmetic, bytes, sizeof bytes));
  EXPECT_EQ(text(value), "100ff807ffffffffe");
  EXPECT_EQ(value->used, 3u);
  EXPECT_EQ(value->digits[0], 0x7FFFFFFEu);
  BigInt* none = keep(bigFromBytes(arithmetic, bytes, 3));
  EXPECT_EQ(none->used, 0u);
  EXPECT_EQ(bigCompare(none, arithmetic.zero), 0);
  // Digits are normalised: every one below 2^31.
  for (uint32_t i = 0; i < value->used; i++) EXPECT_LE(value->digits[i], BIG_DIGIT_MASK);
}

TEST_F(Integers, SumsAndDifferencesOfEverySignPairing) {
  const struct {
    const char* a;
    const char* b;
    const char* sum;
    const char* difference;
  } cases[] = {
      {"7fffffff", "1", "80000000", "7ffffffe"},
      {"-7fffffff", "-1", "-80000000", "-7ffffffe"},
      {"1", "-80000000", "-7fffffff", "80000001"},
      {"-1000000000000000000", "1", "-ffffffffffffffffff", "-1000000000000000001"},
      {"5", "5", "a", "0"},
      {"-5", "5", "0", "-a"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.a << ", " << row.b);
    BigInt* a = number(row.a);
    BigInt* b = number(row.b);
    BigInt* sum = keep(bigAdd(arithmetic, a, b));
    BigInt* difference = keep(bigSubtract(arithmetic, a, b));
    EXPECT_EQ(text(sum), row.sum);
    EXPECT_EQ(text(difference), row.difference);
    // Zero is positive, however it was reached.
    for (const BigInt* value : {sum, difference}) {
      if (value->used == 0) {
        EXPECT_EQ(value->sign, 1);
      }
    }
  }
}

// Faults of the caller's bookkeeping are reported as error 6 and change
// nothing; the constants are never released.
TEST_F(Integers, BookkeepingFaultsAreReportedAsWrongState) {
  BigInt* value = bigFromBytes(arithmetic, reinterpret_cast<const uint8_t*>("\x05"), 1);
  ASSERT_NE(value, nullptr);
  bigRelease(arithmetic, value);
  expectError(ERR_NONE, 0);
  bigRelease(arithmetic, value);  // its last reference is gone
  expectError(ERR_DATA, SEV_FAILURE);

  for (int i = 0; i < 3; i++) bigRelease(arithmetic, arithmetic.one);
  EXPECT_EQ(text(arithmetic.one), "1");
  EXPECT_EQ(arithmetic.one->references, BIG_PERMANENT);
  expectError(ERR_NONE, 0);

  BigInt* seven = number("7");
  EXPECT_EQ(bigPowerModulo(arithmetic, seven, arithmetic.minusOne, seven), nullptr);
  expectError(ERR_DATA, SEV_FAILURE);
  BigInt* quotient = seven;
  EXPECT_EQ(bigDivide(arithmetic, seven, arithmetic.zero, &quotient, nullptr), 1);
  EXPECT_EQ(quotient, nullptr);
  expectError(ERR_DATA, SEV_FAILURE);
  EXPECT_EQ(bigModulo(arithmetic, seven, arithmetic.zero), nullptr);
  expectError(ERR_DATA, SEV_FAILURE);
}

TEST_F(Integers, AValueLeftLiveAtTheEndIsReportedAndStillGivenBack) {
  BigInt* retained = bigRetain(number("1234"));  // one reference more than the test gives back
  ASSERT_NE(retained, nullptr);
  for (BigInt* value : made) bigRelease(arithmetic, value);
  made.clear();
  EXPECT_EQ(bigEnd(arithmetic), 1);
  expectError(ERR_DATA, SEV_FAILURE);
  EXPECT_EQ(arithmetic.live, nullptr);
  EXPECT_EQ(arithmetic.free, nullptr);
  ASSERT_EQ(bigBegin(arithmetic), 0);
}

}  // namespace
