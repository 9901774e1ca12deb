// The SecureStorage device: one block of application data kept across runs
// in "appdata.qot", an Adler-32 checksum (little-endian) followed by the data.
//
// A new block is written beside the stored one and takes its place by a
// rename only once it is complete on disk, so a process that dies or a disk
// that fills during a write leaves the previous block as it was. The file it
// is written to is named for the process and made with O_EXCL: two hosts on
// one data folder (a game and its second instance) never write into each
// other's pending block, and each rename puts one whole block in place.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <ruq/file.h>
#include <ruq/securestorage.h>

#include "core/device.h"
#include "core/error.h"
#include "fs/fs.h"
#include "memory/memory.h"

namespace {

constexpr const char* kStoreName = "appdata.qot";
// Same folder as the store, so the rename never crosses file systems:
// "appdata.qot.<process id>.tmp".
constexpr const char* kPendingFormat = "appdata.qot.%ld.tmp";
constexpr size_t kPendingNameSize = 48;
constexpr uint32_t kChecksumSize = 4;
// The block travels with a 16-bit size: the data and its checksum together
// stay below 65536 bytes.
constexpr uint32_t kBlockLimit = 65536;
// Any mode code but the read code asks driveHostPath for a place to write.
constexpr int32_t kWriteModeCode = 0;

int fail(int32_t code) {
  errorSet(DEV_SECURE_STORAGE, code, SEV_FAILURE);
  return 1;
}

bool blockTooLarge(uint32_t size) { return size >= kBlockLimit - kChecksumSize; }

uint32_t checksumOf(const uint8_t* data, uint32_t size) {
  return uint32_t(adler32(1, data, uInt(size)));
}

uint32_t readLittleEndian(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

void writeLittleEndian(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[i] = uint8_t(value >> (8 * i));
}

void pendingName(char* name) { snprintf(name, kPendingNameSize, kPendingFormat, long(getpid())); }

// Creates the pending file for this process. A file of that name can only be
// left by a process that died mid-write with the same id: it goes.
int createPending(const char* hostPath) {
  for (int attempt = 0; attempt < 2; attempt++) {
    int descriptor = open(hostPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor >= 0 || errno != EEXIST || attempt > 0) return descriptor;
    if (unlink(hostPath) != 0) return -1;
  }
  return -1;
}

bool writeAll(int descriptor, const uint8_t* bytes, uint32_t size) {
  while (size > 0) {
    ssize_t written = write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= uint32_t(written);
  }
  return true;
}

// Writes `block` as this process's pending file, forces it to the disk (after
// a power cut the rename must not point at data never written) and renames
// it over the store. True when the store holds the new block; otherwise the
// stored block is untouched and no pending file stays.
bool replaceStore(const uint8_t* block, uint32_t blockSize) {
  char name[kPendingNameSize];
  pendingName(name);
  char pendingHost[FILE_HOST_PATH_SIZE];
  char storeHost[FILE_HOST_PATH_SIZE];
  if (driveHostPath(pendingHost, name, kWriteModeCode, sizeof pendingHost, DEV_FILE) ||
      driveHostPath(storeHost, kStoreName, kWriteModeCode, sizeof storeHost, DEV_FILE)) {
    return false;
  }
  int descriptor = createPending(pendingHost);
  if (descriptor < 0) return false;
  bool written = writeAll(descriptor, block, blockSize) && fsync(descriptor) == 0;
  written = close(descriptor) == 0 && written;
  if (written && rename(pendingHost, storeHost) == 0) return true;
  unlink(pendingHost);
  return false;
}

int putBlock(const void* data, uint32_t size) {
  const uint32_t blockSize = size + kChecksumSize;
  auto* block = static_cast<uint8_t*>(ruqMallocOS(blockSize, 1));
  if (!block) return fail(ERR_MEM);
  writeLittleEndian(block, checksumOf(static_cast<const uint8_t*>(data), size));
  memcpy(block + kChecksumSize, data, size);

  errorSuspend();
  bool stored = replaceStore(block, blockSize);
  errorResume();
  free(block);
  return stored ? 0 : fail(ERR_DATA);
}

int deleteBlock() {
  errorSuspend();
  // A pending file this process's id left when a run died mid-write goes too.
  char name[kPendingNameSize];
  pendingName(name);
  if (ruqFileCheckExists(name)) ruqFileDelete(name);
  bool failed = ruqFileCheckExists(kStoreName) && ruqFileDelete(kStoreName) != 0;
  errorResume();
  return failed ? fail(ERR_DATA) : 0;
}

// Reads the whole file into `block` (blockSize bytes, zero-filled). The
// error code, or ERR_NONE with the file's length in `length`.
int32_t readStore(uint8_t* block, uint32_t blockSize, int64_t* length) {
  if (!ruqFileCheckExists(kStoreName)) return ERR_NOT_FOUND;
  *length = ruqFileGetFileInt(kStoreName, RUQ_FILE_SIZE);
  if (*length < 0) return ERR_DATA;
  if (*length > int64_t(blockSize)) return ERR_SECURE_SIZE;
  ruqFile* file = ruqFileOpen(kStoreName, "rb");
  if (!file) return ERR_DATA;
  uint32_t wanted = uint32_t(*length);
  bool complete = wanted == 0 || ruqFileRead(block, 1, wanted, file) == wanted;
  ruqFileClose(file);
  return complete ? ERR_NONE : ERR_DATA;
}

}  // namespace

extern "C" int32_t ruqSecureStoragePut(const void* data, uint32_t size) {
  if (!data) return deleteBlock();
  if (size == 0 || blockTooLarge(size)) return fail(ERR_PARAM);
  return putBlock(data, size);
}

extern "C" int32_t ruqSecureStorageGet(void* buffer, uint32_t size) {
  if (!buffer || size == 0 || blockTooLarge(size)) return fail(ERR_PARAM);
  const uint32_t blockSize = size + kChecksumSize;
  auto* block = static_cast<uint8_t*>(ruqMallocOS(blockSize, 1));
  if (!block) return fail(ERR_MEM);
  // Zero-filled, so a short file never hands out bytes nobody wrote.
  memset(block, 0, blockSize);

  int64_t length = 0;
  errorSuspend();
  int32_t code = readStore(block, blockSize, &length);
  errorResume();
  if (code == ERR_NONE) {
    memcpy(buffer, block + kChecksumSize, size);
    // A file shorter than the block asked for was stored with another size.
    bool matches = length == int64_t(blockSize) &&
                   checksumOf(block + kChecksumSize, size) == readLittleEndian(block);
    if (!matches) code = ERR_SECURE_CHECKSUM;
  }
  free(block);
  return code == ERR_NONE ? 0 : fail(code);
}

const Device secureStorageDevice = {
    .name = "SecureStorage",
    .switchBit = SW_SECURE_STORAGE,
    .onFailure = StartFailure::Optional,
    .start = deviceStartNothing,
    .stop = deviceStopNothing,
};
