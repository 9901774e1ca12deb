// The host-folder drive: the drive operations on a folder of the host's
// own file system, with the POSIX calls' errno mapped to File errors.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "fs/internal.h"

namespace {

// Serves a drive's operations from a host directory through POSIX calls. An operation by name
// borrows a scratch PathBuffer, has resolve turn the path into a host path on the drive in
// fileState.current, and passes that to the system, so the current drive has to be set before the
// call. Open files live in a fixed pool of handle slots: folderOpen takes one, read, write and
// seek work on its descriptor, and folderClose gives it back. Failures reported through this
// function depend on errno, so nothing that could change errno may run between the failing call
// and it.
void errnoError() {
  int32_t code = ERR_SYSTEM;
  switch (errno) {
    case ENOENT:
    case ENOTDIR: code = ERR_NOT_FOUND; break;
    case EACCES: code = ERR_FILE_ACCESS; break;
    case EEXIST: code = ERR_FILE_EXISTS; break;
    case ENOTEMPTY: code = ERR_FILE_NOT_EMPTY; break;
    default: break;
  }
  errorSet(DEV_FILE, code, SEV_FAILURE);
}

// The host path of an operation's path argument on the current drive; 1
// when the path is not this drive's.
int resolve(char* out, const char* path) {
  const Drive* drive = fileState.current;
  if (!drive || !path) return 1;
  const int number = drive->id;
  const int named = driveIndexOfPath(path);
  if (number == DRIVE_RAW) {
    const char* hostPath = named == DRIVE_RAW ? path + 6 : path;
    // The longest path let through has FILE_HOST_PATH_SIZE - 1 characters, which leaves room for
    // the terminator strcpy adds.
    if (strnlen(hostPath, FILE_HOST_PATH_SIZE) >= FILE_HOST_PATH_SIZE) return 1;
    strcpy(out, hostPath);
    return 0;
  }
  const bool hasDrive = strstr(path, "://") != nullptr;
  // Extra drives serve only their own names; a named path only its drive.
  if (!hasDrive && number > DRIVE_RAW) return 1;
  if (hasDrive && named != number) return 1;
  return pathResolveHost(out, path, number, FILE_HOST_PATH_SIZE, DEV_FILE);
}

NativeHandle* handleOf(void* handle) { return static_cast<NativeHandle*>(handle); }

void* folderOpen(const char* path, const char* mode, int32_t modeCode) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return nullptr;
  char* const hostPath = hostPathBuffer.text();
  if (resolve(hostPath, path)) return nullptr;
  // Taken only after the path has resolved, so a refused path costs no slot. From here on a
  // failure has to release it.
  const int slot = nativeHandleTake();
  if (slot < 0) {
    errorSet(DEV_FILE, ERR_TOO_MANY, SEV_FAILURE);
    return nullptr;
  }
  // Reading alone is the result for MODE_R and for a code not listed. MODE_RPLUS has no O_CREAT,
  // so a missing file fails with ENOENT and is reported as ERR_NOT_FOUND.
  int flags = O_RDONLY;
  switch (modeCode) {
    case MODE_W: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case MODE_RPLUS: flags = O_RDWR; break;
    case MODE_WPLUS: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case MODE_A: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case MODE_APLUS: flags = O_RDWR | O_CREAT | O_APPEND; break;
    default: break;
  }
  NativeHandle* handle = &fileState.handles[slot];
  // The permissions count only when the file is created, and the umask narrows them further.
  // O_CLOEXEC keeps the descriptor from being inherited by a program the host executes.
  handle->descriptor = open(hostPath, flags | O_CLOEXEC, 0600);
  if (handle->descriptor < 0) {
    errnoError();
    nativeHandleRelease(handle);
    return nullptr;
  }
  return handle;
}

int32_t folderRead(void* buffer, uint32_t count, void* handle) {
  // A read delivers what it can: a pipe or a slow device gives its bytes in
  // pieces, and a short count means the end of the file to the callers.
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(handleOf(handle)->descriptor, static_cast<uint8_t*>(buffer) + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      errnoError();
      // Bytes that arrived before the error are still delivered: 200 of 512 returns 200 with the
      // error recorded, and -1 means that nothing was read.
      return total > 0 ? int32_t(total) : -1;
    }
    if (got == 0) break;
    total += uint32_t(got);
  }
  return int32_t(total);
}

// Failure shows as a short count, not as a negative one. bufferWriteBack relies on this: if 300 of
// 512 bytes go out, it moves its written mark by 300 and a later attempt sends only the other 212.
int32_t folderWrite(const void* buffer, uint32_t count, void* handle) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t put = write(handleOf(handle)->descriptor, static_cast<const uint8_t*>(buffer) + total,
                        count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of zero bytes does not set errno, so a value is put there to keep errnoError from
      // mapping a stale one; ENOSPC ends up as ERR_SYSTEM.
      if (put == 0) errno = ENOSPC;
      errnoError();
      break;
    }
    total += uint32_t(put);
  }
  return int32_t(total);
}

int64_t folderSeek(void* handle, int64_t offset, int32_t origin) {
  // Origin 1 is relative to the present position, as bufferWriteBack uses it with a signed
  // distance; a value other than 0 or 1 counts from the end.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t position = lseek(handleOf(handle)->descriptor, off_t(offset), whence);
  if (position < 0) {
    errnoError();
    return -1;
  }
  return int64_t(position);
}

int32_t folderClose(void* handle) {
  NativeHandle* native = handleOf(handle);
  int result = close(native->descriptor);
  if (result != 0) errnoError();
  // The slot is freed even when close reports an error, because the descriptor must not be closed
  // a second time: its number may already belong to another file.
  nativeHandleRelease(native);
  return result == 0 ? 0 : 1;
}

void* folderListOpen(const char* path) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return nullptr;
  char* const hostPath = hostPathBuffer.text();
  if (resolve(hostPath, path)) return nullptr;
  // The caller owns the returned stream and ends it with folderListClose.
  return opendir(hostPath);
}

int32_t folderListNext(void* list, char* name, uint32_t size) {
  // With a size of 0, size - 1 would wrap around and the terminator would land far outside the
  // buffer.
  if (size == 0) return 1;
  while (dirent* entry = readdir(static_cast<DIR*>(list))) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    strncpy(name, entry->d_name, size - 1);
    // strncpy adds no terminator when the name fills the space; a longer name is cut to size - 1
    // bytes.
    name[size - 1] = 0;
    return 0;
  }
  return 1;
}

int32_t folderListClose(void* list) { return closedir(static_cast<DIR*>(list)) == 0 ? 0 : 1; }

// The path operations: 0 on success, 1 with the mapped error.
template <typename Call>
int32_t pathStatus(const char* path, Call call) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return 1;
  char* const hostPath = hostPathBuffer.text();
  if (resolve(hostPath, path)) return 1;
  // `call` must return 0 on success and otherwise leave its reason in errno, which is read
  // straight afterwards.
  if (call(hostPath) == 0) return 0;
  errnoError();
  return 1;
}

int32_t folderRemove(const char* path) {
  // The C library's remove also deletes an empty directory, not just a file.
  return pathStatus(path, [](const char* host) { return remove(host); });
}

int32_t folderMakeDirectory(const char* path) {
  return pathStatus(path, [](const char* host) { return mkdir(host, 0770); });
}

int32_t folderRemoveDirectory(const char* path) {
  return pathStatus(path, [](const char* host) { return rmdir(host); });
}

int32_t folderTruncate(const char* path, int64_t size) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return 1;
  char* const hostPath = hostPathBuffer.text();
  if (resolve(hostPath, path)) return 1;
  // The file must exist already. Growing it adds zero bytes, shrinking it drops the tail.
  if (truncate(hostPath, off_t(size)) == 0) return 0;
  errnoError();
  return 1;
}

int32_t folderRename(const char* oldPath, const char* newPath) {
  PathBuffer oldHostBuffer;
  if (!oldHostBuffer) return 1;
  char* const oldHost = oldHostBuffer.text();
  PathBuffer newHostBuffer;
  if (!newHostBuffer) return 1;
  char* const newHost = newHostBuffer.text();
  // Resolving the first path may run the case fix, which does not change
  // the current drive; both resolve against the drive being called.
  if (resolve(oldHost, oldPath) || resolve(newHost, newPath)) return 1;
  // An existing file of the new name is replaced without an error, so a caller that wants a
  // refusal has to test for it first.
  if (rename(oldHost, newHost) == 0) return 0;
  errnoError();
  return 1;
}

bool statOf(const char* path, struct stat* info) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return false;
  char* const hostPath = hostPathBuffer.text();
  // `info` is filled only when this returns true. stat follows symbolic links, so a link counts as
  // what it points to.
  return resolve(hostPath, path) == 0 && stat(hostPath, info) == 0;
}

int32_t folderIsDirectory(const char* path) {
  struct stat info;
  // The condition groups as (statOf && S_ISDIR) ? 1 : 0, and the short circuit keeps an unfilled
  // `info` from being read.
  return statOf(path, &info) && S_ISDIR(info.st_mode) ? 1 : 0;
}

int32_t folderIsFile(const char* path) {
  struct stat info;
  return statOf(path, &info) && S_ISREG(info.st_mode) ? 1 : 0;
}

int64_t folderModifiedTime(const char* path) {
  struct stat info;
  if (!statOf(path, &info)) return -1;
  // Milliseconds made from whole seconds: 5 s gives 5000, and the fraction is dropped.
  return int64_t(info.st_mtime) * 1000;
}

int64_t folderFileSize(const char* path) {
  struct stat info;
  if (!statOf(path, &info) || S_ISDIR(info.st_mode)) return -1;
  return int64_t(info.st_size);
}

bool statvfsOf(const char* path, struct statvfs* info) {
  PathBuffer hostPathBuffer;
  if (!hostPathBuffer) return false;
  char* const hostPath = hostPathBuffer.text();
  return resolve(hostPath, path) == 0 && statvfs(hostPath, info) == 0;
}

int64_t folderFreeSpace(const char* path) {
  if (driveIndexOfPath(path) == DRIVE_ROM) return 0;  // nothing can be written there
  struct statvfs info;
  if (!statvfsOf(path, &info)) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Widening before the product avoids a 32-bit overflow.
  return int64_t(info.f_frsize) * int64_t(info.f_bavail);
}

int64_t folderTotalSpace(const char* path) {
  struct statvfs info;
  if (!statvfsOf(path, &info)) return 0;
  // f_blocks includes blocks reserved for the superuser, so total minus free space can exceed what
  // files occupy.
  return int64_t(info.f_frsize) * int64_t(info.f_blocks);
}

// folderWrite hands its bytes to the system directly, so this layer holds none back; putting them
// on the disk is the work of hostFolderSync.
int32_t folderFlush(void*) { return 0; }

}  // namespace

const DriveOps hostFolderOps = {
    .open = folderOpen,
    .read = folderRead,
    .seek = folderSeek,
    .close = folderClose,
    .listOpen = folderListOpen,
    .listNext = folderListNext,
    .listClose = folderListClose,
    .write = folderWrite,
    .remove = folderRemove,
    .makeDirectory = folderMakeDirectory,
    .removeDirectory = folderRemoveDirectory,
    .isDirectory = folderIsDirectory,
    .truncate = folderTruncate,
    .modifiedTime = folderModifiedTime,
    .isFile = folderIsFile,
    .flush = folderFlush,
    .rename = folderRename,
    .fileSize = folderFileSize,
    .freeSpace = folderFreeSpace,
    .totalSpace = folderTotalSpace,
};

// The operations that change the folder are left out, and a missing `write` is what the FIND_WRITE
// flag of driveFind looks at. `open` is the same function as in the full table, which
// driveIsHostFolder depends on.
const DriveOps hostFolderReadOnlyOps = {
    .open = folderOpen,
    .read = folderRead,
    .seek = folderSeek,
    .close = folderClose,
    .listOpen = folderListOpen,
    .listNext = folderListNext,
    .listClose = folderListClose,
    .isDirectory = folderIsDirectory,
    .modifiedTime = folderModifiedTime,
    .isFile = folderIsFile,
    .fileSize = folderFileSize,
    .freeSpace = folderFreeSpace,
    .totalSpace = folderTotalSpace,
};

// Recognises both tables by their shared open function. The sync and resize functions below cast
// their handle to a NativeHandle, so they may only be given handles from such a drive.
bool driveIsHostFolder(const Drive* drive) { return drive && drive->valid && drive->ops.open == folderOpen; }

int32_t hostFolderSync(void* handle, int dataOnly) {
  const int descriptor = handleOf(handle)->descriptor;
  // fdatasync skips metadata that reading the data back does not need, such as times. Bytes still
  // in the shared buffer are not covered and must be written back first.
  if ((dataOnly ? fdatasync(descriptor) : fsync(descriptor)) == 0) return 0;
  // A pipe or a terminal holds nothing to put on a disk.
  if (errno == EINVAL || errno == EROFS) return 0;
  errnoError();
  return 1;
}

int32_t hostFolderResize(void* handle, int64_t size) {
  // The descriptor must be open for writing, and its position does not move.
  if (ftruncate(handleOf(handle)->descriptor, off_t(size)) == 0) return 0;
  errnoError();
  return 1;
}

void driveSyncFolderOf(Drive* drive, const char* path) {
  if (!driveIsHostFolder(drive)) return;
  PathBuffer hostPathBuffer;
  PathBuffer folderBuffer;
  if (!hostPathBuffer || !folderBuffer) return;
  // resolve reads the drive from here. The previous value is not put back, so the current drive is
  // a different one after this call.
  fileState.current = drive;
  if (resolve(hostPathBuffer.text(), path)) return;
  pathParent(folderBuffer.text(), hostPathBuffer.text());
  const char* folder = folderBuffer.text()[0] ? folderBuffer.text() : ".";
  const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);  // the rename is made; a folder that cannot be synced changes nothing of it
  close(descriptor);
}

int nativeHandleTake() {
  for (int tried = 0; tried < NATIVE_HANDLES; tried++) {
    // The search starts at the counter and wraps round: with the counter at 5 and slot 5 busy,
    // slot 6 is taken and the counter becomes 6. It moves on success only.
    const int slot = int((fileState.handleCounter + uint32_t(tried)) % NATIVE_HANDLES);
    if (fileState.handleInUse[slot]) continue;
    fileState.handleInUse[slot] = 1;
    fileState.handleCounter++;
    memset(&fileState.handles[slot], 0, sizeof(NativeHandle));
    return slot;
  }
  return -1;
}

void nativeHandleRelease(NativeHandle* handle) {
  // The slot number comes from the pointer's place in the array, and a result outside the array is
  // ignored. The descriptor is merely zeroed, not closed, so closing it comes first.
  const ptrdiff_t slot = handle - fileState.handles;
  if (slot < 0 || slot >= NATIVE_HANDLES) return;
  memset(handle, 0, sizeof(NativeHandle));
  fileState.handleInUse[slot] = 0;
}
