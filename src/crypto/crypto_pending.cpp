// Stand-ins for the crypto and secure storage devices until they are built.
#include "core/device.h"

PENDING_DEVICE(cryptoDevice, "Crypto", SW_CRYPTO, Required)
PENDING_DEVICE(secureStorageDevice, "SecureStorage", SW_SECURE_STORAGE, Optional)
