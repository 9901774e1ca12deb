#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ruq/crypto.h>
#include <ruq/errors.h>

#include "crypto_fixture.h"
#include "vectors.h"

namespace {

struct Key {
  Bytes modulus;
  Bytes exponent;
};

int32_t verify(const Bytes& signature, const Bytes& digest, const Key& key) {
  return ruqCryptoSignatureVerify(signature.data(), uint32_t(signature.size()), digest.data(),
                                  uint32_t(digest.size()), key.modulus.data(), uint32_t(key.modulus.size()),
                                  key.exponent.data(), uint32_t(key.exponent.size()));
}

Bytes sha1(const Bytes& message) {
  Bytes digest(RUQ_SHA1_DIGEST_SIZE);
  EXPECT_EQ(ruqCryptoSha1(message.data(), uint32_t(message.size()), digest.data()), 0);
  return digest;
}

Bytes withLeadingZeros(const Bytes& bytes, size_t count) {
  Bytes longer(count, 0);
  longer.insert(longer.end(), bytes.begin(), bytes.end());
  return longer;
}

// The big-endian sum of two byte strings, one byte longer than the longer.
Bytes added(const Bytes& a, const Bytes& b) {
  size_t length = std::max(a.size(), b.size()) + 1;
  Bytes sum(length);
  unsigned carry = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned total = carry;
    if (i < a.size()) total += a[a.size() - 1 - i];
    if (i < b.size()) total += b[b.size() - 1 - i];
    sum[length - 1 - i] = uint8_t(total);
    carry = total >> 8;
  }
  return sum;
}

using Signatures = CryptoDevice;

// NIST's PKCS#1 v1.5 verification vectors with SHA-1, keys of 1024 to 4096
// bits: the passing ones verify; those with the message, the exponent or the
// signature changed, or the block malformed, do not. Neither sets an error.
TEST_F(Signatures, NistVerificationVectorsGiveTheirResults) {
  std::string folder = vectorsFolder();
  ASSERT_FALSE(folder.empty()) << "python3-cryptography-vectors is not installed (scripts/setup installs it)";
  std::string path = folder + "/asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp";
  int passing = 0, failing = 0;
  for (auto& record : readVectorFile(path, "Result")) {
    if (record["SHAAlg"] != "SHA1") continue;
    SCOPED_TRACE(testing::Message() << record["mod"] << "-bit key, " << record["Result"]);
    Key key{fromHex(record["n"]), fromHex(record["e"])};
    bool valid = record["Result"] == "P";
    EXPECT_EQ(verify(fromHex(record["S"]), sha1(fromHex(record["Msg"])), key), valid ? 0 : 1);
    expectError(ERR_NONE, 0);
    (valid ? passing : failing)++;
  }
  EXPECT_EQ(passing, 15);
  EXPECT_EQ(failing, 75);
}

struct OpensslKey {
  int bits;
  Key key;
  Bytes digest;
  Bytes signature;  // with the DigestInfo
  Bytes bare;       // the block around the bare digest
  Bytes shortBare;  // around the digest's first 16 bytes
};

std::vector<OpensslKey> opensslKeys() {
  std::vector<OpensslKey> keys;
  for (auto& record : readVectorFile(std::string(ZV_CRYPTO_DATA) + "/signatures.txt", "bare")) {
    keys.push_back({std::stoi(record["bits"]), {fromHex(record["n"]), fromHex(record["e"])}, fromHex(record["digest"]),
                    fromHex(record["signature"]), fromHex(record["bare"]), fromHex(record["short"])});
    EXPECT_EQ(sha1(fromHex(record["message"])), keys.back().digest);
  }
  EXPECT_EQ(keys.size(), 4u) << "the fixtures of make_signatures.py";
  return keys;
}

TEST_F(Signatures, OpensslSignaturesVerifyInBothFormsAndFailWithOneByteChanged) {
  for (const OpensslKey& made : opensslKeys()) {
    SCOPED_TRACE(testing::Message() << made.bits << "-bit key, exponent " << toHex(made.key.exponent));
    EXPECT_EQ(verify(made.signature, made.digest, made.key), 0);
    EXPECT_EQ(verify(made.bare, made.digest, made.key), 0);
    Bytes shortDigest(made.digest.begin(), made.digest.begin() + 16);
    EXPECT_EQ(verify(made.shortBare, shortDigest, made.key), 0);
    expectError(ERR_NONE, 0);

    // The forms are not interchangeable.
    EXPECT_EQ(verify(made.signature, shortDigest, made.key), 1);
    EXPECT_EQ(verify(made.shortBare, made.digest, made.key), 1);
    for (size_t position : {size_t(0), size_t(7), made.digest.size() - 1}) {
      Bytes digest = made.digest;
      digest[position] ^= 0x01;
      EXPECT_EQ(verify(made.signature, digest, made.key), 1) << "digest byte " << position;
      EXPECT_EQ(verify(made.bare, digest, made.key), 1) << "digest byte " << position;
    }
    for (size_t position : {size_t(0), made.signature.size() / 2, made.signature.size() - 1}) {
      Bytes signature = made.signature;
      signature[position] ^= 0x80;
      EXPECT_EQ(verify(signature, made.digest, made.key), 1) << "signature byte " << position;
    }
    Key otherExponent = made.key;
    otherExponent.exponent.back() ^= 0x02;
    EXPECT_EQ(verify(made.signature, made.digest, otherExponent), 1);
    // A signature that does not match is no error.
    expectError(ERR_NONE, 0);
  }
}

TEST_F(Signatures, LeadingZerosCountOnlyOnTheModulus) {
  for (const OpensslKey& made : opensslKeys()) {
    SCOPED_TRACE(testing::Message() << made.bits << "-bit key");
    Key zeroExponent{made.key.modulus, withLeadingZeros(made.key.exponent, 5)};
    EXPECT_EQ(verify(withLeadingZeros(made.signature, 3), made.digest, zeroExponent), 0);
    EXPECT_EQ(verify(withLeadingZeros(made.bare, 1), made.digest, made.key), 0);
    // A longer modulus lengthens both expected blocks by one FF byte.
    Key zeroModulus{withLeadingZeros(made.key.modulus, 1), made.key.exponent};
    EXPECT_EQ(verify(made.signature, made.digest, zeroModulus), 1);
    EXPECT_EQ(verify(made.bare, made.digest, zeroModulus), 1);
    expectError(ERR_NONE, 0);
  }
}

// s + n has the same power modulo n as s; a signature is a number below the
// modulus, so it and every longer string are refused, as a mismatch.
TEST_F(Signatures, ASignatureNotBelowTheModulusIsRefused) {
  for (const OpensslKey& made : opensslKeys()) {
    SCOPED_TRACE(testing::Message() << made.bits << "-bit key");
    Bytes plusModulus = added(made.signature, made.key.modulus);
    EXPECT_EQ(verify(plusModulus, made.digest, made.key), 1);
    EXPECT_EQ(verify(added(plusModulus, made.key.modulus), made.digest, made.key), 1);
    EXPECT_EQ(verify(made.key.modulus, made.digest, made.key), 1);
    Bytes longer = made.bare;
    longer.insert(longer.begin(), 0x01);
    EXPECT_EQ(verify(longer, made.digest, made.key), 1);
    expectError(ERR_NONE, 0);
  }
}

TEST_F(Signatures, NullPointersAndZeroLengthsAreBadParameters) {
  const OpensslKey made = opensslKeys().at(0);
  const uint8_t* s = made.signature.data();
  const uint8_t* h = made.digest.data();
  const uint8_t* n = made.key.modulus.data();
  const uint8_t* e = made.key.exponent.data();
  uint32_t sl = uint32_t(made.signature.size()), hl = uint32_t(made.digest.size()),
           nl = uint32_t(made.key.modulus.size()), el = uint32_t(made.key.exponent.size());
  ASSERT_EQ(ruqCryptoSignatureVerify(s, sl, h, hl, n, nl, e, el), 0);
  const struct {
    const uint8_t *s, *h, *n, *e;
    uint32_t sl, hl, nl, el;
  } cases[] = {
      {nullptr, h, n, e, sl, hl, nl, el}, {s, nullptr, n, e, sl, hl, nl, el}, {s, h, nullptr, e, sl, hl, nl, el},
      {s, h, n, nullptr, sl, hl, nl, el}, {s, h, n, e, 0, hl, nl, el},        {s, h, n, e, sl, 0, nl, el},
      {s, h, n, e, sl, hl, 0, el},        {s, h, n, e, sl, hl, nl, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const auto& c = cases[i];
    EXPECT_EQ(ruqCryptoSignatureVerify(c.s, c.sl, c.h, c.hl, c.n, c.nl, c.e, c.el), 1) << "case " << i;
    expectError(ERR_PARAM, SEV_FAILURE);
  }
}

// Moduli too short for either block, or too small to hold any signature:
// no match, no error, nothing written outside the blocks (the sanitizers see
// that in the native build).
TEST_F(Signatures, ModuliWithoutRoomForThePaddingNeverMatch) {
  const Bytes digest(20, 0xAB);
  const struct {
    Bytes modulus;
    Bytes signature;
  } cases[] = {
      {{0x00}, {0x00}},
      {{0x01}, {0x00}},
      {{0x00, 0x00, 0x00}, {0x01}},
      {{0xC5}, {0x02}},
      {Bytes(22, 0xF1), Bytes(22, 0x35)},  // room for the bare form's block only, without its FF run
      {Bytes(37, 0xF1), Bytes(37, 0x35)},  // room for the bare form, not the DigestInfo
      {Bytes(38, 0xF1), Bytes(38, 0x35)},
  };
  for (const auto& c : cases) {
    Key key{c.modulus, {0x03}};
    EXPECT_EQ(verify(c.signature, digest, key), 1) << c.modulus.size() << "-byte modulus";
    expectError(ERR_NONE, 0);
  }
}

// With the exponent 1 a signature is its own message block, so the blocks
// can be given byte for byte: a modulus of k bytes FF, the block as the
// signature. Each form verifies down to no FF byte at all, not below.
TEST_F(Signatures, TheBlocksHaveTheirExactLayoutDownToTheShortestModulus) {
  const Bytes digestInfo = fromHex("3021300906052b0e03021a05000414");
  Bytes digest(20);
  for (size_t i = 0; i < digest.size(); i++) digest[i] = uint8_t(0xC0 + i);
  auto block = [&](size_t ffCount, bool withDigestInfo) {
    Bytes bytes = {0x00, 0x01};
    bytes.insert(bytes.end(), ffCount, 0xFF);
    bytes.push_back(0x00);
    if (withDigestInfo) bytes.insert(bytes.end(), digestInfo.begin(), digestInfo.end());
    bytes.insert(bytes.end(), digest.begin(), digest.end());
    return bytes;
  };
  for (bool withDigestInfo : {true, false}) {
    for (size_t ffCount : {size_t(0), size_t(1), size_t(8), size_t(200)}) {
      Bytes signature = block(ffCount, withDigestInfo);
      Key key{Bytes(signature.size(), 0xFF), {0x01}};
      SCOPED_TRACE(testing::Message() << (withDigestInfo ? "DigestInfo" : "bare") << " form, " << ffCount
                                      << " bytes FF");
      EXPECT_EQ(verify(signature, digest, key), 0);
      // One FF byte more or fewer than the modulus leaves room for.
      Bytes longer = signature;
      longer.insert(longer.begin() + 2, 0xFF);
      EXPECT_EQ(verify(longer, digest, Key{Bytes(longer.size() - 1, 0xFF), {0x01}}), 1);
      if (ffCount > 0) {
        Bytes shorter = signature;
        shorter.erase(shorter.begin() + 2);
        EXPECT_EQ(verify(shorter, digest, Key{Bytes(shorter.size() + 1, 0xFF), {0x01}}), 1);
      }
    }
    // No room for the FF run: the block without it, one byte short.
    Bytes cramped = block(0, withDigestInfo);
    cramped.erase(cramped.begin() + 1);  // 00 00 …: drop the 01
    EXPECT_EQ(verify(cramped, digest, Key{Bytes(cramped.size(), 0xFF), {0x01}}), 1);
  }
  expectError(ERR_NONE, 0);
}

}  // namespace
