// Secure storage: one checksummed block of application data kept across runs.
#ifndef RUQ_SECURESTORAGE_H
#define RUQ_SECURESTORAGE_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  ERR_SECURE_SIZE = 1000,     // the stored block is larger than the size asked for
  ERR_SECURE_CHECKSUM = 1001  // the data read back does not match its checksum
};

// Reads the block back; size must be the size it was stored with.
int32_t ruqSecureStorageGet(void* buffer, uint32_t size);
// Stores the block; null data deletes it.
int32_t ruqSecureStoragePut(const void* data, uint32_t size);

RUQ_EXTERN_C_END

#endif
