// The RSA signature check: s^e mod n against the PKCS#1 v1.5 block of type 1
// around the digest, first with the SHA-1 DigestInfo, then around the bare
// digest.
#include <string.h>

#include <ruq/crypto.h>
#include <ruq/errors.h>

#include "core/error.h"
#include "crypto/bignum.h"
#include "crypto/crypto_device.h"
#include "memory/internal.h"

namespace {

// The DER prefix of a SHA-1 DigestInfo (RFC 3447, section 9.2), followed by
// the 20 zero bytes where the digest goes: the prefix times 2^160.
constexpr uint8_t kDigestInfoShifted[35] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03,
                                            0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// Integers of one check, all released together at its end.
struct Values {
  BigInt* held[8];
  int count = 0;
  BigInt* keep(BigInt* value) {
    if (value) held[count++] = value;
    return value;
  }
  void release(BigArithmetic& arithmetic) {
    while (count > 0) bigRelease(arithmetic, held[--count]);
  }
};

// The k-byte block 00 01 FF…FF 00 followed by `zeroCount` zero bytes, as an
// integer. Null when the block has no room for the FF run, or on failure.
BigInt* paddingBlock(BigArithmetic& arithmetic, uint32_t k, uint32_t zeroCount, bool* noRoom) {
  *noRoom = uint64_t(zeroCount) + 3 > k;
  if (*noRoom) return nullptr;
  auto* block = static_cast<uint8_t*>(internalMalloc(k));
  if (!block) {
    errorSet(DEV_CRYPTO, ERR_DATA, SEV_FAILURE);
    return nullptr;
  }
  block[0] = 0x00;
  block[1] = 0x01;
  memset(block + 2, 0xFF, k - zeroCount - 3);
  memset(block + k - zeroCount - 1, 0x00, zeroCount + 1);
  BigInt* value = bigFromBytes(arithmetic, block, k);
  internalFree(block);
  return value;
}

// 0 for a match, 1 for none, -1 when the arithmetic failed.
int matchesPadding(BigArithmetic& arithmetic, const BigInt* message, const BigInt* digest, uint32_t k,
                   uint32_t digestLength, bool withDigestInfo) {
  Values values;
  bool noRoom;
  // With the DigestInfo the zeros cover the prefix's 15 bytes and the digest;
  // the prefix is added at its place before the last 20 bytes.
  uint32_t zeroCount = withDigestInfo ? digestLength + 15 : digestLength;
  if (withDigestInfo && uint64_t(digestLength) + 18 > k) return 1;
  BigInt* expected = values.keep(paddingBlock(arithmetic, k, zeroCount, &noRoom));
  if (noRoom) return 1;
  if (expected && withDigestInfo) {
    BigInt* prefix = values.keep(bigFromBytes(arithmetic, kDigestInfoShifted, sizeof kDigestInfoShifted));
    expected = prefix ? values.keep(bigAdd(arithmetic, expected, prefix)) : nullptr;
  }
  if (expected) expected = values.keep(bigAdd(arithmetic, expected, digest));
  int result = !expected ? -1 : bigCompare(message, expected) == 0 ? 0 : 1;
  values.release(arithmetic);
  return result;
}

int verify(BigArithmetic& arithmetic, const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest,
           uint32_t digestLength, const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
           uint32_t exponentLength) {
  Values values;
  BigInt* s = values.keep(bigFromBytes(arithmetic, signature, signatureLength));
  BigInt* e = values.keep(bigFromBytes(arithmetic, exponent, exponentLength));
  BigInt* n = values.keep(bigFromBytes(arithmetic, modulus, modulusLength));
  BigInt* h = values.keep(bigFromBytes(arithmetic, digest, digestLength));
  int result = 1;
  // A signature is a number below the modulus (RFC 8017, 5.2.2): s and s + n
  // would otherwise both verify, as would strings longer than the modulus.
  if (s && e && n && h && bigCompare(s, n) < 0) {
    BigInt* m = values.keep(bigPowerModulo(arithmetic, s, e, n));
    if (m) {
      result = matchesPadding(arithmetic, m, h, modulusLength, digestLength, true);
      if (result == 1) result = matchesPadding(arithmetic, m, h, modulusLength, digestLength, false);
      if (result < 0) result = 1;
    }
  }
  values.release(arithmetic);
  return result;
}

}  // namespace

extern "C" int32_t ruqCryptoSignatureVerify(const uint8_t* signature, uint32_t signatureLength,
                                            const uint8_t* digest, uint32_t digestLength,
                                            const uint8_t* modulus, uint32_t modulusLength,
                                            const uint8_t* exponent, uint32_t exponentLength) {
  if (!signature || !digest || !modulus || !exponent || signatureLength == 0 || digestLength == 0 ||
      modulusLength == 0 || exponentLength == 0) {
    errorSet(DEV_CRYPTO, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  BigArithmetic& arithmetic = crypto.arithmetic;
  if (bigBegin(arithmetic) != 0) return 1;
  int32_t result = verify(arithmetic, signature, signatureLength, digest, digestLength, modulus, modulusLength,
                          exponent, exponentLength);
  bigEnd(arithmetic);
  return result;
}
