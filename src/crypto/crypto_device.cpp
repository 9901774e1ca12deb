// The Crypto device: random words, and SHA-1 through the one-call form or
// through four contexts that the application opens, feeds and finishes.
#include <string.h>

#include <ruq/crypto.h>
#include <ruq/errors.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "crypto/crypto_device.h"
#include "platform/platform.h"

CryptoState crypto;

namespace {

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_CRYPTO, code, severity);
  return 1;
}

int contextIndex(const ruqSha1Context* handle) {
  for (int i = 0; i < CRYPTO_CONTEXT_COUNT; i++) {
    if (handle == &crypto.contexts[i] && crypto.inUse[i]) return i;
  }
  return -1;
}

// The search starts one further each time, so successive contexts rotate
// through the table even when earlier ones have been finished.
ruqSha1Context* openContext() {
  for (uint32_t step = 0; step < CRYPTO_CONTEXT_COUNT; step++) {
    uint32_t index = (crypto.counter + step) % CRYPTO_CONTEXT_COUNT;
    if (crypto.inUse[index]) continue;
    crypto.counter++;
    crypto.inUse[index] = 1;
    sha1Start(crypto.contexts[index]);
    return &crypto.contexts[index];
  }
  fail(ERR_TOO_MANY, SEV_MISUSE);
  return nullptr;
}

void closeContext(int index) {
  memset(&crypto.contexts[index], 0, sizeof crypto.contexts[index]);
  crypto.inUse[index] = 0;
}

int cryptoStart() {
  stateOnceInit(ONCE_CRYPTO, &crypto, sizeof crypto);
  return 0;
}

void cryptoStop() {
  for (int i = 0; i < CRYPTO_CONTEXT_COUNT; i++) {
    if (crypto.inUse[i]) closeContext(i);
  }
  memset(crypto.inUse, 0, sizeof crypto.inUse);
  memset(crypto.contexts, 0, sizeof crypto.contexts);
  crypto.counter = 0;
  stateOnceClear(ONCE_CRYPTO);
}

}  // namespace

const Device cryptoDevice = {
    .name = "Crypto",
    .switchBit = SW_CRYPTO,
    .onFailure = StartFailure::Required,
    .start = cryptoStart,
    .stop = cryptoStop,
};

extern "C" uint32_t ruqCryptoRandom(void) { return platformRandom(); }

extern "C" ruqSha1Context* ruqCryptoSha1Init(void) { return openContext(); }

extern "C" int32_t ruqCryptoSha1Update(ruqSha1Context* context, const void* data, uint32_t length) {
  // Nothing to add: not even the handle is looked at.
  if (!data || length == 0) return 0;
  int index = contextIndex(context);
  if (index < 0) return fail(ERR_PARAM, SEV_MISUSE);
  sha1Add(crypto.contexts[index], static_cast<const uint8_t*>(data), length);
  return 0;
}

extern "C" int32_t ruqCryptoSha1Final(ruqSha1Context* context, uint8_t* digest) {
  int index = contextIndex(context);
  if (index < 0) return fail(ERR_PARAM, SEV_MISUSE);
  if (digest) sha1Finish(crypto.contexts[index], digest);
  closeContext(index);
  return 0;
}

extern "C" int32_t ruqCryptoSha1(const void* data, uint32_t length, uint8_t* digest) {
  if (!digest) return fail(ERR_PARAM, SEV_FAILURE);
  ruqSha1Context* context = openContext();
  // Four contexts open is the application's state, not a misuse of this call.
  if (!context) return fail(ERR_DATA, SEV_FAILURE);
  if (data && length != 0) sha1Add(*context, static_cast<const uint8_t*>(data), length);
  return ruqCryptoSha1Final(context, digest);
}
