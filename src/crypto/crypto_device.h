// The Crypto device's state block, shared by its hashing and signature files.
#pragma once

#include <stdint.h>

#include "crypto/bignum.h"
#include "crypto/sha1.h"

constexpr int CRYPTO_CONTEXT_COUNT = RUQ_SHA1_CONTEXT_COUNT;

struct CryptoState {
  uint8_t inUse[CRYPTO_CONTEXT_COUNT];
  ruqSha1Context contexts[CRYPTO_CONTEXT_COUNT];
  uint32_t counter;  // contexts opened since the start; where the search for a free one begins
  BigArithmetic arithmetic;  // in use only during one signature check
};

extern CryptoState crypto;
