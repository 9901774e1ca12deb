// Random numbers, SHA-1 digests and RSA signature checks.
#ifndef RUQ_CRYPTO_H
#define RUQ_CRYPTO_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_SHA1_DIGEST_SIZE = 20,
  RUQ_SHA1_CONTEXT_COUNT = 4  // contexts that can be open at the same time
};

// An incremental SHA-1 context; the handle is opaque to the application.
typedef struct ruqSha1Context ruqSha1Context;

// 32 random bits; 0 when the system's source cannot be read.
uint32_t ruqCryptoRandom(void);
// One-shot digest of length bytes (null data or length 0: the empty message).
int32_t ruqCryptoSha1(const void* data, uint32_t length, uint8_t* digest);
// Writes the digest when digest is not null; the context is closed either way.
int32_t ruqCryptoSha1Final(ruqSha1Context* context, uint8_t* digest);
// Null when four contexts are open.
ruqSha1Context* ruqCryptoSha1Init(void);
int32_t ruqCryptoSha1Update(ruqSha1Context* context, const void* data, uint32_t length);
// 0 when signature^exponent mod modulus is the PKCS#1 v1.5 block of the digest
// (with the SHA-1 DigestInfo, or around the bare digest); all numbers are
// big-endian byte strings.
int32_t ruqCryptoSignatureVerify(const uint8_t* signature, uint32_t signatureLength,
                                 const uint8_t* digest, uint32_t digestLength,
                                 const uint8_t* modulus, uint32_t modulusLength,
                                 const uint8_t* exponent, uint32_t exponentLength);

RUQ_EXTERN_C_END

#endif
