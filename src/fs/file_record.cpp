// File records and the one shared 512-byte buffer with its write-back.
#include <string.h>

#include "core/device.h"
#include "diag/format.h"
#include "fs/internal.h"

namespace {

SharedBuffer& shared() { return fileState.buffer; }

}  // namespace

bool bufferOwnedBy(const ruqFile* file) { return shared().owner == file; }

// ---- File records.

int fileValid(const ruqFile* file) {
  if (!file) return 0;
  if (file == &fileState.reserved) return fileState.reservedInUse;
  const uintptr_t address = reinterpret_cast<uintptr_t>(file);
  const uintptr_t first = reinterpret_cast<uintptr_t>(&fileState.files[0]);
  if (address < first || address >= first + sizeof fileState.files) return 0;
  if ((address - first) % sizeof(ruqFile) != 0) return 0;
  return fileState.fileInUse[(address - first) / sizeof(ruqFile)];
}

ruqFile* fileRecordAlloc() {
  // The reserved record is marked taken from allocation on, not from the
  // drive's open: an open nested inside another (the copy on write) must
  // not take the record its caller is still filling in.
  if (errorInternalDepth() != 0 && !fileState.reservedInUse) {
    memset(&fileState.reserved, 0, sizeof(ruqFile));
    fileState.reserved.flags = FILE_RESERVED;
    fileState.reservedInUse = 1;
    return &fileState.reserved;
  }
  for (int tried = 0; tried < FILE_RECORDS; tried++) {
    const int index = int((fileState.fileCounter + uint32_t(tried)) % FILE_RECORDS);
    if (fileState.fileInUse[index]) continue;
    fileState.fileInUse[index] = 1;
    fileState.fileCounter++;
    memset(&fileState.files[index], 0, sizeof(ruqFile));
    return &fileState.files[index];
  }
  errorSet(DEV_FILE, ERR_TOO_MANY, SEV_MISUSE);
  return nullptr;
}

void fileRecordRelease(ruqFile* file) {
  if (bufferOwnedBy(file)) bufferDiscard();
  if (file == &fileState.reserved) {
    memset(file, 0, sizeof(ruqFile));
    fileState.reservedInUse = 0;
    return;
  }
  const ptrdiff_t index = file - fileState.files;
  if (index < 0 || index >= FILE_RECORDS) return;
  memset(file, 0, sizeof(ruqFile));
  fileState.fileInUse[index] = 0;
}

int fileCloseRecord(ruqFile* file) {
  // The last chance for data kept after a failed write-back; what the drive
  // still refuses is given up with the record.
  const int lost = bufferOwnedBy(file) && bufferWriteBack() != 0 ? 1 : 0;
  // A drive cleared under the file (an application file system whose code
  // is gone) is not called any more.
  if (file->drive && file->drive->valid) driveCall(file->drive, &DriveOps::close, 0, file->driveHandle);
  fileRecordRelease(file);
  return lost;
}

// At the stop no application is left to hear of data its drive refused: the
// drive's own error is all that stays of it.
void fileCloseAll() {
  for (int index = 0; index < FILE_RECORDS; index++) {
    if (fileState.fileInUse[index]) fileCloseRecord(&fileState.files[index]);
  }
  if (fileState.reservedInUse) fileCloseRecord(&fileState.reserved);
}

// ---- The shared buffer.

namespace {

void bufferReset() {
  SharedBuffer& buffer = shared();
  buffer.owner = nullptr;
  buffer.dirty = 0;
  buffer.cursor = 0;
  buffer.end = 0;
  buffer.readAhead = 0;
  buffer.written = 0;
}

// Makes `file` the owner, writing another owner's data back first. That
// write-back is not this file's business: its error stays off this file's
// call and waits, as FILE_WRITE_PENDING, for the owner's next one. false
// when it failed: the owner keeps the buffer with its data, and `file`
// goes to its drive directly this time.
bool bufferTake(ruqFile* file) {
  SharedBuffer& buffer = shared();
  if (buffer.owner && buffer.owner != file) {
    ruqFile* owner = buffer.owner;
    errorSuspend();
    const int failed = bufferWriteBack();
    errorResume();
    if (failed) {
      owner->flags |= FILE_WRITE_PENDING;
      return false;
    }
  }
  buffer.owner = file;
  return true;
}

}  // namespace

// The owner's write-back, for a call of the owner: 1 with ERR_FILE_WRITE
// when its data could not be written (and is kept).
int bufferWriteBackReported() {
  if (bufferWriteBack() == 0) return 0;
  errorSet(DEV_FILE, ERR_FILE_WRITE, SEV_FAILURE);
  return 1;
}

// A read that failed: not the end of the file, and its error is recorded.
void readFailed(ruqFile* file, int32_t code) {
  file->flags |= FILE_READ_FAILED;
  errorSet(DEV_FILE, code, SEV_FAILURE);
}

// Tells the file of a write-back that failed while another file took the
// buffer: tried again here, and when it fails again this call fails with
// ERR_FILE_WRITE. 1 then.
int pendingWriteFailed(ruqFile* file) {
  file->flags &= ~uint32_t(FILE_READ_FAILED);
  if (!(file->flags & FILE_WRITE_PENDING)) return 0;
  file->flags &= ~uint32_t(FILE_WRITE_PENDING);
  // A later file's attempt may have written it meanwhile.
  if (!bufferOwnedBy(file)) return 0;
  return bufferWriteBackReported();
}

int bufferWriteBack() {
  SharedBuffer& buffer = shared();
  ruqFile* file = buffer.owner;
  if (!file) {
    bufferReset();
    return 0;
  }
  Drive* drive = file->drive;
  if (buffer.dirty) {
    // The drive stands at start + readAhead; the data goes from start +
    // written. Seeks by 0 are left out: a pipe or a character device takes
    // writes but no seeks.
    const int64_t back = int64_t(buffer.written) - int64_t(buffer.readAhead);
    if (back != 0 && driveCall(drive, &DriveOps::seek, int64_t(-1), file->driveHandle, back, 1) < 0) return 1;
    buffer.readAhead = buffer.written;
    const uint32_t left = buffer.end - buffer.written;
    const int32_t put =
        driveCall(drive, &DriveOps::write, 0, (const void*)(buffer.data + buffer.written), left, file->driveHandle);
    if (put > 0) buffer.written += uint32_t(put) < left ? uint32_t(put) : left;
    buffer.readAhead = buffer.written;
    if (put < 0 || uint32_t(put) < left) return 1;
    const int64_t forward = int64_t(buffer.cursor) - int64_t(buffer.end);
    // The data is on the drive; only the position is wrong when this fails.
    if (forward != 0 && driveCall(drive, &DriveOps::seek, int64_t(-1), file->driveHandle, forward, 1) < 0) {
      errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
    }
  } else if (buffer.readAhead > buffer.cursor) {
    driveCall(drive, &DriveOps::seek, int64_t(-1), file->driveHandle, -int64_t(buffer.readAhead - buffer.cursor), 1);
  }
  bufferReset();
  return 0;
}

void bufferDiscard() { bufferReset(); }

// Whatever file holds the buffer, its bytes go to the drive before an
// operation by name looks at the disk or changes it: otherwise a size would
// miss them, and a truncation or a rename would be undone by their later
// write-back (the one file being renamed is not told from the others by its
// path, which may be written in several forms). A refused write-back stays
// with its owner, as when another file takes the buffer.
void bufferWriteBackForNames() {
  ruqFile* owner = shared().owner;
  if (!owner) return;
  errorSuspend();
  const int failed = bufferWriteBack();
  errorResume();
  if (failed) owner->flags |= FILE_WRITE_PENDING;
}

uint32_t bufferedRead(void* destination, uint32_t count, ruqFile* file) {
  SharedBuffer& buffer = shared();
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t total = 0;
  bool direct = false;
  if (bufferOwnedBy(file)) {
    const uint32_t unread = buffer.end - buffer.cursor;
    if (unread >= count) {
      memcpy(out, buffer.data + buffer.cursor, count);
      buffer.cursor += count;
      return count;
    }
    memcpy(out, buffer.data + buffer.cursor, unread);
    buffer.cursor = buffer.end;
    total = unread;
    if (bufferWriteBackReported()) {
      file->flags |= FILE_READ_FAILED;
      return total;
    }
    buffer.owner = file;
  } else {
    direct = !bufferTake(file);
  }

  const uint32_t remaining = count - total;
  if (direct || remaining >= SHARED_BUFFER_SIZE || (file->flags & FILE_UNBUFFERED)) {
    const int32_t got = driveCall(file->drive, &DriveOps::read, 0, (void*)(out + total), remaining,
                                  file->driveHandle);
    if (got > 0) total += uint32_t(got);
    if (got < 0) {
      readFailed(file, ERR_DATA);
      return total;
    }
  } else {
    if (buffer.dirty) {
      if (bufferWriteBackReported()) {
        file->flags |= FILE_READ_FAILED;
        return total;
      }
      buffer.owner = file;
    }
    const int32_t got =
        driveCall(file->drive, &DriveOps::read, 0, (void*)buffer.data, SHARED_BUFFER_SIZE, file->driveHandle);
    if (got < 0) {
      readFailed(file, ERR_DATA);
      return total;
    }
    if (got > 0) {
      buffer.owner = file;
      buffer.cursor = 0;
      buffer.end = buffer.readAhead = uint32_t(got);
      const uint32_t take = remaining < buffer.end ? remaining : buffer.end;
      memcpy(out + total, buffer.data, take);
      buffer.cursor = take;
      total += take;
    }
  }
  if (total != count) file->flags |= FILE_AT_END;
  return total;
}

int32_t bufferedWrite(const void* source, uint32_t count, ruqFile* file) {
  SharedBuffer& buffer = shared();
  if (count <= SHARED_BUFFER_SIZE && !(file->flags & FILE_UNBUFFERED) && bufferTake(file)) {
    // An append-mode file writes at the end of the file whatever its
    // position: bytes read ahead into the buffer must not go back with
    // the new ones, or the file would grow by a copy of them.
    if ((file->modeCode & MODE_APPEND) && !buffer.dirty && buffer.readAhead > 0) {
      bufferWriteBack();
      buffer.owner = file;
    }
    if (buffer.cursor + count > SHARED_BUFFER_SIZE) {
      // The bytes already taken stay in the buffer; these are refused.
      if (bufferWriteBack() != 0) return 0;
      buffer.owner = file;
    }
    memcpy(buffer.data + buffer.cursor, source, count);
    buffer.cursor += count;
    buffer.dirty = 1;
    if (buffer.cursor > buffer.end) buffer.end = buffer.cursor;
    return int32_t(count);
  }
  if (bufferOwnedBy(file) && bufferWriteBack() != 0) return 0;
  return driveCall(file->drive, &DriveOps::write, 0, source, count, file->driveHandle);
}

int fileEofError(ruqFile* file) {
  errorSuspend();
  const bool atEnd = fileValid(file) && (file->flags & FILE_AT_END) &&
                     !(bufferOwnedBy(file) && shared().end > shared().cursor);
  errorResume();
  if (!atEnd) return 0;
  errorSet(DEV_FILE, ERR_FILE_EOF, SEV_EXPECTED);
  return 1;
}
