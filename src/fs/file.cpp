// Open files: file records, mode strings, the sharing check, the one shared
// 512-byte buffer with its write-back, text-mode reading, and the memory
// drive.
#include <stdarg.h>
#include <string.h>

#include "core/device.h"
#include "diag/format.h"
#include "fs/internal.h"

namespace {

SharedBuffer& shared() { return fileState.buffer; }

// ---- Mode strings.

struct Mode {
  int32_t code;
  bool text;
  bool hostOnly;
};

const char* canonicalMode(int32_t code) {
  switch (code) {
    case MODE_R: return "rb";
    case MODE_W: return "wb";
    case MODE_RPLUS: return "r+b";
    case MODE_WPLUS: return "w+b";
    case MODE_A: return "ab";
    case MODE_APLUS: return "a+b";
    default: return "";
  }
}

// The letters M, V, C and R after the first character are options of other
// systems and are dropped; a leading R is the read letter in upper case.
bool modeParse(const char* text, Mode* mode) {
  char buffer[10];
  size_t length = 0;
  for (size_t index = 0; text[index] && index < 9; index++) {
    const char c = text[index];
    if (index > 0 && (c == 'M' || c == 'V' || c == 'C' || c == 'R')) continue;
    buffer[length++] = c;
  }
  buffer[length] = 0;

  mode->text = true;
  mode->hostOnly = false;
  if (length >= 2 && (buffer[1] == 'b' || buffer[1] == 't' || buffer[1] == 'U')) {
    if (buffer[1] == 'b') mode->text = false;
    if (buffer[1] == 'U') mode->hostOnly = true;
    memmove(buffer + 1, buffer + 2, length - 1);
  }

  static const struct {
    const char* letters;
    int32_t code;
  } table[] = {{"r+", MODE_RPLUS}, {"w+", MODE_WPLUS}, {"a+", MODE_APLUS},
               {"r", MODE_R},      {"w", MODE_W},      {"a", MODE_A}};
  const char* rest = nullptr;
  for (const auto& entry : table) {
    const size_t letters = strlen(entry.letters);
    if (strncasecmp(buffer, entry.letters, letters) == 0) {
      mode->code = entry.code;
      rest = buffer + letters;
      break;
    }
  }
  if (!rest) return false;
  if (*rest == 'b' || *rest == 't') {
    if (*rest == 'b') mode->text = false;
    rest++;
  }
  if (*rest == 'U') {
    mode->hostOnly = true;
    rest++;
  }
  return *rest == 0;
}

// ---- The memory drive.

void* memoryOpen(uint8_t* buffer, uint32_t size) {
  const int slot = nativeHandleTake();
  if (slot < 0) return nullptr;
  NativeHandle* handle = &fileState.handles[slot];
  handle->buffer = buffer;
  handle->size = size;
  handle->position = 0;
  return handle;
}

int32_t memoryRead(void* destination, uint32_t count, void* opaque) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  const uint32_t left = handle->size - handle->position;
  const uint32_t take = count < left ? count : left;
  memcpy(destination, handle->buffer + handle->position, take);
  handle->position += take;
  return int32_t(take);
}

int32_t memoryWrite(const void* source, uint32_t count, void* opaque) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  if (uint64_t(handle->position) + count > handle->size) return 0;
  memcpy(handle->buffer + handle->position, source, count);
  handle->position += count;
  return int32_t(count);
}

int64_t memorySeek(void* opaque, int64_t offset, int32_t origin) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  uint32_t position = handle->position;
  if (origin == 1) {
    position = uint32_t(handle->position + uint32_t(offset));
  } else if (origin == 2) {
    position = uint32_t(handle->size + uint32_t(offset));
  } else if (origin == 0) {
    position = uint32_t(offset);
  }
  if (position > handle->size) position = handle->size;
  handle->position = position;
  return position;
}

int32_t memoryClose(void* opaque) {
  nativeHandleRelease(static_cast<NativeHandle*>(opaque));
  return 0;
}

const DriveOps memoryOps = {
    .read = memoryRead,
    .seek = memorySeek,
    .close = memoryClose,
    .write = memoryWrite,
};

// ---- Reading a byte.

// 1 with the next byte of a text file in `out`, 0 at the end. CR LF reads
// as LF, a CR before any other byte stays, a CR at the very end is dropped.
int textReadByte(ruqFile* file, uint8_t* out) {
  uint8_t byte;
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
    file->pushedBack = next;
  }
  return 1;
}

int readByte(ruqFile* file, uint8_t* out) {
  if (file->flags & FILE_TEXT) return textReadByte(file, out);
  return bufferedRead(out, 1, file) == 1 ? 1 : 0;
}

bool bufferOwnedBy(const ruqFile* file) { return shared().owner == file; }

// A file opened for reading alone takes no writes: its bytes would sit in
// the buffer as written and be lost when the descriptor refuses them. Memory
// files are writable whatever their mode.
bool writeRefused(const ruqFile* file) {
  if ((file->modeCode & MODE_WRITE) || file->drive == &memoryDrive) return false;
  errorSet(DEV_FILE, ERR_FILE_ACCESS, SEV_FAILURE);
  return true;
}

}  // namespace

Drive memoryDrive = {
    .id = -1,
    .ops = memoryOps,
    .application = 0,
    .valid = 1,
};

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

}  // namespace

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

  ruqFile* file = fileRecordAlloc();
  if (!file) return nullptr;
  file->pushedBack = -1;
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
    uint32_t flags = 0;
    if (mode.code != MODE_R) flags |= FIND_WRITE;
    if (!(mode.code & MODE_MUST_EXIST)) flags |= FIND_CREATE;
    if (mode.hostOnly) flags |= FIND_HOST_ONLY;
    drive = driveFind(normal, flags);
  }
  if (!drive) {
    fileRecordRelease(file);
    return nullptr;
  }
  if (drive->application) file->flags |= FILE_UNBUFFERED;

  const uint32_t hash = filePathHash(normal);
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
  const uint32_t elements = bytes / size;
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
  while (stored + 1 < size) {
    uint8_t byte;
    if (!readByte(file, &byte)) {
      ended = true;
      break;
    }
    buffer[stored++] = char(byte);
    if (byte == 10) break;
  }
  if (file->flags & FILE_READ_FAILED) return nullptr;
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
    position = driveCall(file->drive, &DriveOps::seek, int64_t(-1), file->driveHandle, int64_t(0), 1);
    if (position < 0) return -1;
  }
  if (bufferOwnedBy(file)) position -= int64_t(shared().readAhead) - int64_t(shared().cursor);
  return int32_t(position);
}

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
      base = ruqFileGetSize(file);
      errorResume();
    }
    if (base < 0) {
      errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
      return 1;
    }
    if (origin != 0) refused = base + offset < 0;
    if (refused) {
      errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
      return 1;
    }
  }
  if (pendingWriteFailed(file)) return 1;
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
  errorSuspend();
  int32_t size = -1;
  const int32_t current = ruqFileTell(file);
  bool ok = current >= 0 && fileSeekInternal(file, 0, 2) == 0;
  if (ok) {
    size = ruqFileTell(file);
    ok = size >= 0 && fileSeekInternal(file, current, 0) == 0;
  }
  errorResume();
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
  if (bufferOwnedBy(file) && shared().end > shared().cursor) return 0;
  return (file->flags & FILE_AT_END) ? 1 : 0;
}

int32_t ruqFileFlush(ruqFile* file) {
  if (!fileValid(file)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (pendingWriteFailed(file)) return 1;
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
  return ruqFileWrite(line, 1, uint32_t(length), file) == uint32_t(length) ? length : -1;
}
