// The Crypto device as a module sees it: random words, SHA-1 in one call and
// through the four contexts, and RSA signatures made by openssl (the unit
// tests' fixture, put beside the module as "signatures.txt").
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

// Runs four groups of checks in a fixed order: random words, known digests, the limits of the
// context pool, then signatures read from the fixture into static storage. The digest and context
// groups must give back the contexts they open, because the one-call SHA-1 fails while four are in
// use and the signature checks depend on it. Failing calls return 1 or NULL, and the error code
// read afterwards tells a bad argument from a signature that merely does not match.
enum { MAX_BYTES = 520, LINE_SIZE = 2200 };

typedef struct {
  uint8_t bytes[MAX_BYTES];
  uint32_t length;
} Bytes;

typedef struct {
  int bits;
  Bytes n, e, message, digest, signature, bare, shortBare;
} Key;

static Key keys[4];
static int keyCount;
// Holds one fixture line at a time; a full 520-byte field needs 1040 hex digits, so it fits with
// its name.
static char line[LINE_SIZE];

// Accepts lower-case digits only; a newline, the terminating zero or an upper-case letter gives
// -1, which ends the scan in fromHex.
static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two digits make one byte, high half first: "1f" gives 1 * 16 + 15 = 31. An odd last digit is
// dropped, and input beyond MAX_BYTES is ignored.
static void fromHex(const char* text, Bytes* out) {
  out->length = 0;
  while (hexValue(text[0]) >= 0 && hexValue(text[1]) >= 0 && out->length < MAX_BYTES) {
    out->bytes[out->length++] = (uint8_t)(hexValue(text[0]) * 16 + hexValue(text[1]));
    text += 2;
  }
}

// "name = hex" lines; "bits" starts a key, "bare" ends it.
static void readKeys(void) {
  FILE* file = fopen("signatures.txt", "r");
  RUQ_CHECK(file != NULL);
  if (!file) return;
  Key* key = NULL;
  while (fgets(line, sizeof line, file)) {
    char* equals = strstr(line, " = ");
    // Cutting the line at the separator leaves the name in line and the digits from equals + 3 on.
    if (line[0] == '#' || !equals) continue;
    *equals = 0;
    const char* value = equals + 3;
    if (strcmp(line, "bits") == 0 && keyCount < 4) {
      key = &keys[keyCount++];
      key->bits = 0;
      for (const char* p = value; *p >= '0' && *p <= '9'; p++) key->bits = key->bits * 10 + (*p - '0');
    } else if (key) {
      Bytes* field = strcmp(line, "n") == 0           ? &key->n
                     : strcmp(line, "e") == 0         ? &key->e
                     : strcmp(line, "message") == 0   ? &key->message
                     : strcmp(line, "digest") == 0    ? &key->digest
                     : strcmp(line, "signature") == 0 ? &key->signature
                     : strcmp(line, "bare") == 0      ? &key->bare
                     : strcmp(line, "short") == 0     ? &key->shortBare
                                                      : NULL;
      if (field) fromHex(value, field);
    }
  }
  fclose(file);
  RUQ_CHECK_EQ(keyCount, 4);
}

// Returns 0 for a match and 1 for a mismatch or an error; callers ask ruqCryptoGetError which of
// the two it was.
static int verify(const Bytes* signature, const uint8_t* digest, uint32_t digestLength, const Bytes* n,
                  const Bytes* e) {
  return ruqCryptoSignatureVerify(signature->bytes, signature->length, digest, digestLength, n->bytes, n->length,
                                  e->bytes, e->length);
}

static void signatures(void) {
  static Bytes changed, plusModulus, longerModulus;
  for (int k = 0; k < keyCount; k++) {
    Key* key = &keys[k];
    uint8_t digest[20];
    RUQ_CHECK_EQ(ruqCryptoSha1(key->message.bytes, key->message.length, digest), 0);
    RUQ_CHECK(memcmp(digest, key->digest.bytes, 20) == 0);
    RUQ_CHECK_EQ(verify(&key->signature, digest, 20, &key->n, &key->e), 0);
    RUQ_CHECK_EQ(verify(&key->bare, digest, 20, &key->n, &key->e), 0);
    // This signature covers only the first 16 bytes of the digest.
    RUQ_CHECK_EQ(verify(&key->shortBare, digest, 16, &key->n, &key->e), 0);

    // One flipped bit must be refused as a mismatch, with no error set. The second XOR restores
    // the digest for the checks that follow.
    digest[19] ^= 1;
    RUQ_CHECK_EQ(verify(&key->signature, digest, 20, &key->n, &key->e), 1);
    RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_NONE);
    digest[19] ^= 1;
    changed = key->signature;
    changed.bytes[changed.length / 2] ^= 0x10;
    RUQ_CHECK_EQ(verify(&changed, digest, 20, &key->n, &key->e), 1);

    // s + n, one byte longer: a number not below the modulus.
    plusModulus.length = key->signature.length + 1;
    unsigned carry = 0;
    // Adds the big-endian numbers from their last bytes: 0xF0 + 0x20 is 0x110, so 0x10 is stored
    // and 1 carried. The extra top byte takes the final carry. The sum equals s modulo n, so the
    // exponentiation alone could not tell the two apart.
    for (uint32_t i = 0; i < plusModulus.length; i++) {
      unsigned total = carry;
      if (i < key->signature.length) total += key->signature.bytes[key->signature.length - 1 - i];
      if (i < key->n.length) total += key->n.bytes[key->n.length - 1 - i];
      plusModulus.bytes[plusModulus.length - 1 - i] = (uint8_t)total;
      carry = total >> 8;
    }
    RUQ_CHECK_EQ(verify(&plusModulus, digest, 20, &key->n, &key->e), 1);
    RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_NONE);

    // A leading zero on the modulus lengthens the expected blocks.
    longerModulus.length = key->n.length + 1;
    longerModulus.bytes[0] = 0;
    memcpy(longerModulus.bytes + 1, key->n.bytes, key->n.length);
    RUQ_CHECK_EQ(verify(&key->signature, digest, 20, &longerModulus, &key->e), 1);
  }
  // An empty signature counts as a bad argument, not a mismatch, hence ERR_PARAM.
  RUQ_CHECK_EQ(ruqCryptoSignatureVerify(keys[0].signature.bytes, 0, keys[0].digest.bytes, 20, keys[0].n.bytes,
                                        keys[0].n.length, keys[0].e.bytes, keys[0].e.length),
               1);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_PARAM);
}

// The caller's buffer needs 41 bytes: two characters for each of 20 bytes, and the terminator.
static void hexDigest(const uint8_t* digest, char* text) {
  for (int i = 0; i < 20; i++) {
    text[2 * i] = "0123456789abcdef"[digest[i] >> 4];
    text[2 * i + 1] = "0123456789abcdef"[digest[i] & 15];
  }
  text[40] = 0;
}

// The examples of FIPS 180-1, appendices A to C.
static void standardDigests(void) {
  uint8_t digest[20];
  char text[41];
  RUQ_CHECK_EQ(ruqCryptoSha1("abc", 3, digest), 0);
  hexDigest(digest, text);
  RUQ_CHECK_STR(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

  const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  ruqSha1Context* context = ruqCryptoSha1Init();
  RUQ_CHECK(context != NULL);
  uint32_t length = (uint32_t)strlen(twoBlocks);
  // 56 bytes in steps of 5 make eleven full pieces and a last one of 1 byte, so the context must
  // join pieces that do not line up with its 64-byte blocks.
  for (uint32_t done = 0; done < length; done += 5) {
    uint32_t piece = length - done < 5 ? length - done : 5;
    RUQ_CHECK_EQ(ruqCryptoSha1Update(context, twoBlocks + done, piece), 0);
  }
  RUQ_CHECK_EQ(ruqCryptoSha1Final(context, digest), 0);
  hexDigest(digest, text);
  RUQ_CHECK_STR(text, "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

  static char thousand[1000];
  memset(thousand, 'a', sizeof thousand);
  context = ruqCryptoSha1Init();
  // A thousand updates of 1000 bytes hash one million letters without holding them all in memory.
  for (int i = 0; i < 1000; i++) ruqCryptoSha1Update(context, thousand, sizeof thousand);
  RUQ_CHECK_EQ(ruqCryptoSha1Final(context, digest), 0);
  hexDigest(digest, text);
  RUQ_CHECK_STR(text, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

static void contexts(void) {
  ruqSha1Context* open[4];
  for (int i = 0; i < 4; i++) RUQ_CHECK((open[i] = ruqCryptoSha1Init()) != NULL);
  RUQ_CHECK(ruqCryptoSha1Init() == NULL);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_TOO_MANY);
  uint8_t digest[20];
  // With all four contexts open even the one-call digest fails, and it reports ERR_DATA where Init
  // reports ERR_TOO_MANY.
  RUQ_CHECK_EQ(ruqCryptoSha1("abc", 3, digest), 1);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_DATA);
  // A NULL digest is allowed here: Final still closes the context, as the next check shows.
  for (int i = 0; i < 4; i++) RUQ_CHECK_EQ(ruqCryptoSha1Final(open[i], NULL), 0);
  RUQ_CHECK_EQ(ruqCryptoSha1Final(open[0], digest), 1);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_PARAM);
  // An update of zero bytes succeeds even on a closed context; the same call with 3 bytes fails.
  RUQ_CHECK_EQ(ruqCryptoSha1Update(open[0], "abc", 0), 0);
  RUQ_CHECK_EQ(ruqCryptoSha1Update(open[0], "abc", 3), 1);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqCryptoSha1("abc", 3, NULL), 1);
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_PARAM);
  // Reading the error clears it, so the second read gives ERR_NONE. Each code must therefore be
  // read once, straight after its failure.
  RUQ_CHECK_EQ(ruqCryptoGetError(), ERR_NONE);
  RUQ_CHECK_STR(ruqCryptoGetErrorString(), "");
}

int main(void) {
  uint32_t words[4];
  for (int i = 0; i < 4; i++) words[i] = ruqCryptoRandom();
  // Two equal words can happen by chance, so only four identical ones count as a failure.
  RUQ_CHECK(!(words[0] == words[1] && words[1] == words[2] && words[2] == words[3]));
  standardDigests();
  contexts();
  readKeys();
  signatures();
  return ruqTestExit();
}
