// The File API: opening, reading and writing, position and closing, with
// text-mode reading a byte at a time, and the host's own helpers.
#include <stdarg.h>
#include <string.h>

#include "core/device.h"
#include "diag/format.h"
#include "fs/internal.h"

namespace {

// One buffer serves every open file, so its cursor, end, readAhead and dirty fields mean something
// for a file only while bufferOwnedBy(file) holds. Test that before using them, as the position
// code below does.
SharedBuffer& shared() { return fileState.buffer; }

// ---- Reading a byte.

// 1 with the next byte of a text file in `out`, 0 at the end. CR LF reads
// as LF, a CR before any other byte stays, a CR at the very end is dropped.
int textReadByte(ruqFile* file, uint8_t* out) {
  uint8_t byte;
  // -1 means nothing is held back, so a held byte of 0 still counts. The held byte comes before
  // anything bufferedRead would give, or the bytes would arrive out of order.
  if (file->pushedBack >= 0) {
    byte = uint8_t(file->pushedBack);
    file->pushedBack = -1;
  } else if (bufferedRead(&byte, 1, file) != 1) {
    return 0;
  }
  if (byte != 13) {
    *out = byte;
    return 1;
  }
  uint8_t next;
  if (bufferedRead(&next, 1, file) != 1) {
    file->pushedBack = -1;
    return 0;
  }
  if (next == 10) {
    *out = 10;
  } else {
    *out = 13;
    // The byte after a lone CR has already been consumed, so it waits for the next call, where it
    // goes through the CR test again. For CR CR LF the first call gives 13 and holds the second
    // CR; the next call takes that CR, reads the LF and gives 10.
    file->pushedBack = next;
  }
  return 1;
}

int readByte(ruqFile* file, uint8_t* out) {
  if (file->flags & FILE_TEXT) return textReadByte(file, out);
  return bufferedRead(out, 1, file) == 1 ? 1 : 0;
}

// A file opened for reading alone takes no writes: its bytes would sit in
// the buffer as written and be lost when the descriptor refuses them. Memory
// files are writable whatever their mode.
bool writeRefused(const ruqFile* file) {
  if ((file->modeCode & MODE_WRITE) || file->drive == &memoryDrive) return false;
  errorSet(DEV_FILE, ERR_FILE_ACCESS, SEV_FAILURE);
  return true;
}

}  // namespace

// ---- Opening.

ruqFile* fileOpen(const char* path, const char* modeText, int asHostPath) {
  if (!deviceEnabled(SW_FILE)) {
    errorSet(DEV_FILE, ERR_UNAVAIL, SEV_FAILURE);
    return nullptr;
  }
  if (!modeText) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  PathBuffer normalBuffer;
  if (!normalBuffer) return nullptr;
  char* const normal = normalBuffer.text();
  if (!asHostPath) {
    if (pathCopyForApi(normal, path)) return nullptr;
  } else {
    if (!path) {
      errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
      return nullptr;
    }
    strncpy(normal, path, FILE_HOST_PATH_SIZE - 1);
    normal[FILE_HOST_PATH_SIZE - 1] = 0;
  }

  // From here on the record is taken, and every failing return has to hand it back through
  // fileRecordRelease.
  ruqFile* file = fileRecordAlloc();
  if (!file) return nullptr;
  file->pushedBack = -1;
  // A null handle marks the record as not open yet. The conflict scan below skips such records,
  // including when a nested open runs it while this one is still searching for its drive.
  file->driveHandle = nullptr;

  Mode mode;
  if (!modeParse(modeText, &mode)) {
    errorSet(DEV_FILE, ERR_FILE_MODE, SEV_MISUSE);
    fileRecordRelease(file);
    return nullptr;
  }
  if (mode.text) file->flags |= FILE_TEXT;

  Drive* drive;
  if (asHostPath) {
    drive = driveRaw();
  } else {
    // A mode that may create the file makes driveFind ask the drives for the parent folder, since
    // the file itself need not exist. A mode with MODE_MUST_EXIST looks for the file.
    uint32_t flags = 0;
    if (mode.code != MODE_R) flags |= FIND_WRITE;
    if (!(mode.code & MODE_MUST_EXIST)) flags |= FIND_CREATE;
    if (mode.hostOnly) flags |= FIND_HOST_ONLY;
    // For writing to a path without a drive name, this search can itself copy the file into the
    // RAM drive. That copy calls fileOpen twice more while this record is held.
    drive = driveFind(normal, flags);
  }
  if (!drive) {
    fileRecordRelease(file);
    return nullptr;
  }
  if (drive->application) file->flags |= FILE_UNBUFFERED;

  const uint32_t hash = filePathHash(normal);
  // Files open for reading may share a path, but a writer shares it with nobody: a second reader
  // passes, while a writer is refused beside a reader and a reader beside a writer. Paths are
  // matched by the hash of their normal form. An open that got the reserved record skips the scan.
  if (file != &fileState.reserved) {
    for (int index = 0; index < FILE_RECORDS; index++) {
      const ruqFile& other = fileState.files[index];
      if (!fileState.fileInUse[index] || &other == file || !other.driveHandle) continue;
      if (other.drive == &memoryDrive || other.pathHash != hash) continue;
      if ((mode.code & MODE_WRITE) || (other.modeCode & MODE_WRITE)) {
        errorSet(DEV_FILE, ERR_FILE_ACCESS, SEV_FAILURE);
        fileRecordRelease(file);
        return nullptr;
      }
    }
  }

  file->pathHash = hash;
  file->modeCode = mode.code;
  file->drive = drive;
  void* handle = nullptr;
  if (drive->valid) {
    handle = driveCall(drive, &DriveOps::open, (void*)nullptr, (const char*)normal,
                       canonicalMode(mode.code), mode.code);
  }
  if (!handle) {
    errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
    fileRecordRelease(file);
    return nullptr;
  }
  // Setting the handle is what makes this record visible to the conflict scan of later opens, so
  // the hash and mode are filled in before it.
  file->driveHandle = handle;
  return file;
}

ruqFile* ruqFileOpen(const char* path, const char* mode) { return fileOpen(path, mode, 0); }

ruqFile* ruqFileOpenFromMemory(void* buffer, uint32_t size) {
  if (!buffer) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  ruqFile* file = fileRecordAlloc();
  if (!file) return nullptr;
  file->pushedBack = -1;
  file->drive = &memoryDrive;
  // MODE_R does not stop writes here, because writeRefused lets memory files through. No pathHash
  // is needed either, as the conflict scan passes over memoryDrive.
  file->modeCode = MODE_R;
  file->flags |= FILE_UNBUFFERED;
  file->driveHandle = memoryOpen(static_cast<uint8_t*>(buffer), size);
  if (!file->driveHandle) {
    errorSet(DEV_FILE, ERR_TOO_MANY, SEV_FAILURE);
    fileRecordRelease(file);
    return nullptr;
  }
  return file;
}

// ---- Reading and writing.

uint32_t ruqFileRead(void* buffer, uint32_t size, uint32_t count, ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  if (!buffer) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  if (pendingWriteFailed(file)) return 0;
  // A product past 32 bits would read a wrapped, smaller amount.
  const uint64_t wanted = uint64_t(size) * count;
  if (wanted > UINT32_MAX) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  const uint32_t n = uint32_t(wanted);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t bytes = 0;
  // Text files go byte by byte through textReadByte even when unbuffered, since CR LF has to be
  // folded. Only untranslated data may go straight from the drive into the caller's buffer.
  const bool unbufferedRaw = (file->flags & FILE_UNBUFFERED) && !(file->flags & FILE_TEXT);
  if (unbufferedRaw) {
    const int32_t got = driveCall(file->drive, &DriveOps::read, 0, buffer, n, file->driveHandle);
    bytes = got > 0 ? uint32_t(got) : 0;
    if (got < 0) readFailed(file, ERR_DATA);
  } else if (!(file->flags & FILE_TEXT)) {
    bytes = bufferedRead(buffer, n, file);
  } else {
    while (bytes < n && textReadByte(file, out + bytes)) bytes++;
  }
  // Only whole elements are counted. With size 4, count 3 and 10 bytes left, the result is 2,
  // although the last 2 bytes are also in the buffer and the file has moved past them.
  const uint32_t elements = bytes / size;
  // A short count means the end of the file unless the read failed; a failure must not be reported
  // as an end as well. The direct route bypasses bufferedRead, so it sets the flag for ruqFileEOF
  // itself.
  if (elements < count && !(file->flags & FILE_READ_FAILED)) {
    if (unbufferedRaw) file->flags |= FILE_AT_END;
    fileEofError(file);
  }
  return elements;
}

uint32_t ruqFileWrite(const void* buffer, uint32_t size, uint32_t count, ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  if (!buffer) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  if (file->flags & FILE_TEXT) file->pushedBack = -1;
  if (!DRIVE_HAS(file->drive, write)) {
    errorSet(DEV_FILE, ERR_UNSUPPORTED, SEV_FAILURE);
    return 0;
  }
  if (writeRefused(file)) return 0;
  if (pendingWriteFailed(file)) return 0;
  const uint64_t wanted = uint64_t(size) * count;
  if (wanted > UINT32_MAX) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  const int32_t written = bufferedWrite(buffer, uint32_t(wanted), file);
  // The result is all or nothing: if only 8 of 12 bytes were taken for size 4 and count 3, the
  // caller gets 0, not 2. Full success still leaves room for an error at a later flush or close,
  // when buffered bytes go out.
  if (written >= 0 && uint32_t(written) == wanted) return count;
  errorSet(DEV_FILE, ERR_FILE_WRITE, SEV_MISUSE);
  return 0;
}

int32_t ruqFileGetChar(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  if (pendingWriteFailed(file)) return -1;
  uint8_t byte;
  // The byte is returned as 0 to 255, so a stored 255 stays distinct from the -1 for end or
  // failure.
  if (readByte(file, &byte)) return byte;
  if (!(file->flags & FILE_READ_FAILED)) fileEofError(file);
  return -1;
}

int32_t ruqFilePutChar(int32_t value, ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  if (!DRIVE_HAS(file->drive, write)) {
    errorSet(DEV_FILE, ERR_UNSUPPORTED, SEV_FAILURE);
    return -1;
  }
  if (writeRefused(file)) return -1;
  if (pendingWriteFailed(file)) return -1;
  // Only the low 8 bits are written and returned: 0x141 writes 0x41, and -1 writes 255 and returns
  // 255, not the error value.
  const uint8_t byte = uint8_t(value);
  if (bufferedWrite(&byte, 1, file) != 1) {
    errorSet(DEV_FILE, ERR_FILE_WRITE, SEV_FAILURE);
    return -1;
  }
  return byte;
}

char* ruqFileReadString(char* buffer, uint32_t size, ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  if (!buffer) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  if (size == 0) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return nullptr;
  }
  if (pendingWriteFailed(file)) return nullptr;
  uint32_t stored = 0;
  bool ended = false;
  // One place is kept for the terminator, so size 8 takes at most 7 bytes. Size 1 reads nothing
  // and gives an empty string.
  while (stored + 1 < size) {
    uint8_t byte;
    if (!readByte(file, &byte)) {
      ended = true;
      break;
    }
    buffer[stored++] = char(byte);
    if (byte == 10) break;
  }
  // A failed read gives null even when some bytes were stored, and the buffer is then left without
  // a terminator.
  if (file->flags & FILE_READ_FAILED) return nullptr;
  // A last line without a newline is still returned; only a call that finds no byte at all reports
  // the end.
  if (ended && stored == 0) {
    fileEofError(file);
    return nullptr;
  }
  buffer[stored] = 0;
  return buffer;
}

// ---- Position.

int32_t ruqFileTell(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  // Buffered appends land at the end of the file, wherever the descriptor
  // stands now: they go back first, so that the position is where they end.
  if (pendingWriteFailed(file)) return -1;
  if ((file->modeCode & MODE_APPEND) && bufferOwnedBy(file) && shared().dirty && bufferWriteBackReported()) {
    return -1;
  }
  int64_t position = 1;
  if (DRIVE_HAS(file->drive, seek)) {
    // Moving by 0 from the current position changes nothing and returns where the descriptor
    // stands.
    position = driveCall(file->drive, &DriveOps::seek, int64_t(-1), file->driveHandle, int64_t(0), 1);
    if (position < 0) return -1;
  }
  // The descriptor stands past the bytes read ahead. At 256 with readAhead 256 and cursor 10, the
  // caller is at 256 - 246 = 10. With readAhead 0 and cursor 10, the same sum adds the 10 buffered
  // bytes instead.
  if (bufferOwnedBy(file)) position -= int64_t(shared().readAhead) - int64_t(shared().cursor);
  return int32_t(position);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end. FILE_AT_END is
// left alone here, so that ruqFileGetSize can move about without changing what ruqFileEOF answers;
// ruqFileSeek clears it.
int32_t fileSeekInternal(ruqFile* file, int32_t offset, int32_t origin) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (origin < 0 || origin > 2) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  if (offset < 0) {
    bool refused = origin == 0;
    // -1 when the drive could not tell: its seek failed, which is no fault
    // of the offset the application gave.
    int64_t base = 0;
    if (origin == 1) {
      errorSuspend();
      base = ruqFileTell(file);
      errorResume();
    } else if (origin == 2) {
      errorSuspend();
      // ruqFileGetSize calls back into this function, but with offsets of 0 or more, which skip
      // this branch, so the recursion stops there.
      base = ruqFileGetSize(file);
      errorResume();
    }
    if (base < 0) {
      errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
      return 1;
    }
    // From position 10, an offset of -10 reaches 0 and is allowed, while -12 would give -2 and is
    // refused. The sum is made in 64 bits and cannot overflow.
    if (origin != 0) refused = base + offset < 0;
    if (refused) {
      errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
      return 1;
    }
  }
  if (pendingWriteFailed(file)) return 1;
  // Buffered writes must reach the drive before the descriptor moves, or they would land at the
  // new position.
  if (bufferOwnedBy(file) && bufferWriteBackReported()) return 1;
  if (file->flags & FILE_TEXT) file->pushedBack = -1;
  if (!DRIVE_HAS(file->drive, seek)) return 0;
  if (driveCall(file->drive, &DriveOps::seek, int64_t(-1), file->driveHandle, int64_t(offset), origin) == -1) {
    errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
    return 1;
  }
  return 0;
}

int32_t ruqFileSeek(ruqFile* file, int32_t offset, int32_t origin) {
  const int32_t result = fileSeekInternal(file, offset, origin);
  // Clearing the flag only on success also keeps an invalid file from being touched, since that
  // case returns 1.
  if (result == 0) file->flags &= ~uint32_t(FILE_AT_END);
  return result;
}

int32_t ruqFileGetSize(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 0;
  }
  // The seeks drop a byte held back by text-mode reading; it is the next
  // byte to read and must survive the measurement.
  const int32_t pushedBack = file->pushedBack;
  // Errors of the single steps are held back, and a failure is reported once, as ERR_DATA with -1.
  // driveCopyToRam relies on this: -1 never equals its count of copied bytes, so the copy is given
  // up.
  errorSuspend();
  int32_t size = -1;
  const int32_t current = ruqFileTell(file);
  bool ok = current >= 0 && fileSeekInternal(file, 0, 2) == 0;
  if (ok) {
    size = ruqFileTell(file);
    ok = size >= 0 && fileSeekInternal(file, current, 0) == 0;
  }
  errorResume();
  // ruqFileTell does not subtract the held byte, so the position restored above is already behind
  // it, and putting it back resumes the reading exactly.
  file->pushedBack = pushedBack;
  if (!ok) {
    errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
    return -1;
  }
  return size;
}

ruqBool ruqFileEOF(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  // The end may have been met while reading ahead, so unread bytes in the buffer outweigh the
  // flag.
  if (bufferOwnedBy(file) && shared().end > shared().cursor) return 0;
  return (file->flags & FILE_AT_END) ? 1 : 0;
}

int32_t ruqFileFlush(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (pendingWriteFailed(file)) return 1;
  // The buffer goes to the drive first, then the drive flushes its own. fileSync and fileResize
  // depend on this order before they act on the handle.
  if (bufferOwnedBy(file) && bufferWriteBackReported()) return 1;
  return driveCall(file->drive, &DriveOps::flush, 0, file->driveHandle);
}

int32_t ruqFileClose(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  // A failed write-back was reported on an earlier call only if that call
  // found it failing again; data given up now is reported here.
  file->flags &= ~uint32_t(FILE_WRITE_PENDING);
  // Closing can be the first moment a buffered write fails. driveCopyToRam checks this result
  // before it renames its part file into place.
  if (fileCloseRecord(file) == 0) return 0;
  errorSet(DEV_FILE, ERR_FILE_WRITE, SEV_FAILURE);
  return 1;
}

int32_t ruqFileStub(void) {
  errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
  return 1;
}

// ---- Host-internal helpers.

int fileWriteFormat(ruqFile* file, const char* format, ...) {
  char line[FILE_API_PATH_SIZE];
  va_list arguments;
  va_start(arguments, format);
  const int length = formatTextNV(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return length == 0 ? 0 : -1;
  // ruqFileWrite takes the whole line or reports 0, so the result is the full length or -1, never
  // a partial count.
  return ruqFileWrite(line, 1, uint32_t(length), file) == uint32_t(length) ? length : -1;
}
