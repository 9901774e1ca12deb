// SHA-1 (FIPS 180-1) over a context that the Crypto device keeps in a fixed
// table: no allocation, whole blocks hashed straight from the caller's data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ruq/crypto.h>

constexpr uint32_t SHA1_BLOCK_SIZE = 64;

// The application's handle is the address of `state[0]`, so it comes first.
struct ruqSha1Context {
  uint32_t state[5];     // chaining words H0 to H4
  uint32_t bitCount[2];  // bits hashed so far, low word first
  uint8_t buffer[SHA1_BLOCK_SIZE];
};

// The standard initial chaining values and a count of 0.
void sha1Start(ruqSha1Context& context);
// Adds `length` bytes; the count carries into its high word, the length's own
// top three bits included.
void sha1Add(ruqSha1Context& context, const uint8_t* data, uint32_t length);
// Pads the message and writes the 20-byte digest (H0 to H4, each most
// significant byte first). The context is left as the padding made it.
void sha1Finish(ruqSha1Context& context, uint8_t* digest);

// The compression function over `count` whole blocks, at any alignment.
// `sha1BlocksPortable` is the plain loop of the standard, the reference the
// unrolled form that `sha1Blocks` uses must match.
void sha1Blocks(uint32_t* state, const uint8_t* blocks, size_t count);
void sha1BlocksPortable(uint32_t* state, const uint8_t* blocks, size_t count);
void sha1BlocksUnrolled(uint32_t* state, const uint8_t* blocks, size_t count);
