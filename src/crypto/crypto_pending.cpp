// Stand-in for the crypto device until it is built.
#include "core/device.h"

PENDING_DEVICE(cryptoDevice, "Crypto", SW_CRYPTO, Required)
