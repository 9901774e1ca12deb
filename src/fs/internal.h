// The file system's own state and the pieces its three parts share: the
// drive table with its operation sets, file records and the shared buffer,
// file lists and the application file-system tables.
#pragma once

#include <stdint.h>

#include "core/error.h"
#include "core/name_hash.h"
#include "fs/fs.h"

constexpr int DRIVE_ROM = 0;
constexpr int DRIVE_RAM = 1;
constexpr int DRIVE_RST = 2;
constexpr int DRIVE_RAW = 3;
constexpr int DRIVE_EXTRA0 = 4;
constexpr int DRIVE_EXTRA1 = 5;
constexpr int DRIVE_APP_FIRST = 6;
constexpr int DRIVE_COUNT = 10;

constexpr int NATIVE_HANDLES = 33;
constexpr int FILE_RECORDS = 32;
constexpr int FILE_LISTS = 4;
constexpr int APP_FILE_SYSTEMS = 4;
constexpr uint32_t SHARED_BUFFER_SIZE = 512;
constexpr uint32_t EXTRA_NAME_SIZE = 16;
constexpr uint32_t LIST_NAME_SIZE = 128;

// Mode codes: what the mode letters ask of the drive.
enum ModeBit : int32_t {
  MODE_MUST_EXIST = 0x01,
  MODE_CREATE = 0x02,
  MODE_EMPTY = 0x04,
  MODE_READ = 0x08,
  MODE_WRITE = 0x10,
  MODE_APPEND = 0x20,
};
constexpr int32_t MODE_R = 9, MODE_W = 20, MODE_RPLUS = 25, MODE_WPLUS = 28, MODE_A = 50,
                  MODE_APLUS = 58;

// The operations every kind of drive fills in; any may be absent. Paths are
// the paths the application used, drive name included; the drive an
// operation serves is the current drive. Status results are 0 for success.
struct DriveOps {
  void* (*open)(const char* path, const char* mode, int32_t modeCode);
  int32_t (*read)(void* buffer, uint32_t count, void* handle);  // <= 0: nothing read
  int64_t (*seek)(void* handle, int64_t offset, int32_t origin); // new position, or -1
  int32_t (*close)(void* handle);
  void* (*listOpen)(const char* path);
  int32_t (*listNext)(void* list, char* name, uint32_t size);    // 0 with a name
  int32_t (*listClose)(void* list);
  int32_t (*write)(const void* buffer, uint32_t count, void* handle);  // bytes written
  int32_t (*remove)(const char* path);
  int32_t (*makeDirectory)(const char* path);
  int32_t (*removeDirectory)(const char* path);
  int32_t (*isDirectory)(const char* path);
  int32_t (*truncate)(const char* path, int64_t size);
  int64_t (*modifiedTime)(const char* path);
  int32_t (*isFile)(const char* path);
  int32_t (*flush)(void* handle);
  int32_t (*rename)(const char* oldPath, const char* newPath);
  int64_t (*fileSize)(const char* path);
  int64_t (*freeSpace)(const char* path);
  int64_t (*totalSpace)(const char* path);
};

struct Drive {
  int32_t id;  // drive number, or the slot of an application file system
  DriveOps ops;
  uint8_t application;
  uint8_t valid;
};

// Host-folder files hold a descriptor, memory files a window on a buffer.
struct NativeHandle {
  int32_t descriptor;
  uint8_t* buffer;
  uint32_t size;
  uint32_t position;
};

enum FileFlag : uint32_t {
  FILE_TEXT = 0x10,
  FILE_AT_END = 0x20,
  FILE_RESERVED = 0x40,
  FILE_UNBUFFERED = 0x80,
  // Host-side states beside the flags the application may know of.
  FILE_WRITE_PENDING = 0x100,  // another file took the buffer, and this file's data did not go back
  FILE_READ_FAILED = 0x200,    // the read under way failed (its error is recorded): not the end
};

struct ruqFile {
  uint32_t flags;
  void* driveHandle;
  Drive* drive;
  int32_t pushedBack;  // byte read ahead by text-mode translation, or -1
  uint32_t pathHash;
  int32_t modeCode;
};

struct ruqFileList {
  char* names;  // zero-terminated names, then an empty one; null when empty
  uint32_t size;
  char* cursor;
};

struct SharedBuffer {
  ruqFile* owner;
  uint32_t cursor;     // the owner's position within the buffer
  uint32_t end;        // valid bytes
  uint32_t readAhead;  // bytes read from the drive: it stands at start + readAhead
  // Bytes at the start the drive took in a write-back that then failed;
  // they are not sent again (an appending file would hold them twice).
  uint32_t written;
  uint8_t dirty;
  uint8_t data[SHARED_BUFFER_SIZE];
};

struct FileState {
  Drive drives[DRIVE_COUNT];
  // The drive being called; set before every operation call.
  Drive* current;

  char roots[4][FILE_HOST_PATH_SIZE];
  uint8_t rootSet[4];
  char extraNames[2][EXTRA_NAME_SIZE];
  char extraFolders[2][FILE_API_PATH_SIZE];
  char appFolder[FILE_API_PATH_SIZE];

  NativeHandle handles[NATIVE_HANDLES];
  uint8_t handleInUse[NATIVE_HANDLES];
  uint32_t handleCounter;

  ruqFile files[FILE_RECORDS];
  uint8_t fileInUse[FILE_RECORDS];
  uint32_t fileCounter;
  // Taken by host-internal opens while it is free.
  ruqFile reserved;
  uint8_t reservedInUse;

  SharedBuffer buffer;

  ruqFileList lists[FILE_LISTS];
  uint8_t listInUse[FILE_LISTS];
  uint32_t listCounter;

  ruqUserFileSystem appTables[APP_FILE_SYSTEMS];
};

extern FileState fileState;

// ---- Calling drive operations.
// Calls `entry` of `drive` with the current drive set to it. An invalid
// drive records ERR_SYSTEM; it and an absent entry give `failure`.
template <typename R, typename... P, typename... A>
R driveCall(Drive* drive, R (*DriveOps::*entry)(P...), R failure, A... arguments) {
  if (!drive || !drive->valid) {
    errorSet(DEV_FILE, ERR_SYSTEM, SEV_MISUSE);
    return failure;
  }
  R (*function)(P...) = drive->ops.*entry;
  if (!function) return failure;
  fileState.current = drive;
  return function(arguments...);
}

#define DRIVE_HAS(drive, entry) ((drive) != nullptr && (drive)->ops.entry != nullptr)

// "rom://", "ram://", "rst://" or "raw://" for drives 0 to 3, else null.
const char* driveBuiltinName(int number);
// Names extra drive 0 or 1 and, given a folder, registers it. 0, or 1.
int driveSetExtra(int extra, const char* name, const char* folder);
int driveRegister(const DriveOps* ops, int isApplication, int32_t id);
void driveUnregister(Drive* drive);
Drive* driveRaw();
int driveMakeDirectories(const char* path, Drive* drive);
int driveCopyToRam(const char* path);

// 1 when a path body (without drive name, normalised) would climb out of
// its drive's folder or names a drive letter.
int pathClimbs(const char* body);
// hostPathFixCase that leaves the first `floor` characters as they are.
int hostPathFixCaseBelow(char* path, uint32_t floor);

// The writable host-folder operation set, the read-only one.
extern const DriveOps hostFolderOps;
extern const DriveOps hostFolderReadOnlyOps;
// Host-folder files: whether a drive serves a host folder; the system's
// sync (data only, or with the metadata) and resize of an open file's
// descriptor, 0 or 1 with the mapped error; the sync of the folder that
// holds `path` on `drive`, which makes a rename there last.
bool driveIsHostFolder(const Drive* drive);
int32_t hostFolderSync(void* handle, int dataOnly);
int32_t hostFolderResize(void* handle, int64_t size);
void driveSyncFolderOf(Drive* drive, const char* path);
int nativeHandleTake();
void nativeHandleRelease(NativeHandle* handle);

// ---- Files.
// An open mode as parsed (file_mode.cpp).
struct Mode {
  int32_t code;
  bool text;
  bool hostOnly;
};
const char* canonicalMode(int32_t code);
bool modeParse(const char* text, Mode* mode);
// A memory drive handle over `size` bytes at `buffer` (memory_drive.cpp).
void* memoryOpen(uint8_t* buffer, uint32_t size);
int fileValid(const ruqFile* file);
ruqFile* fileRecordAlloc();
void fileRecordRelease(ruqFile* file);
// 0 when the owner's data reached its drive and the buffer is free; 1 when
// the drive refused some of it, with the drive's error recorded: the owner
// then keeps the buffer and its data for the next attempt.
int bufferWriteBack();
bool bufferOwnedBy(const ruqFile* file);
// Empties the buffer without writing: the owner's data is given up.
void bufferDiscard();
// Writes the buffer back, whichever file owns it, before an operation by
// name (size, time, truncate, rename, delete, listing).
void bufferWriteBackForNames();
uint32_t bufferedRead(void* destination, uint32_t count, ruqFile* file);
int32_t bufferedWrite(const void* source, uint32_t count, ruqFile* file);
int fileEofError(ruqFile* file);
int bufferWriteBackReported();
void readFailed(ruqFile* file, int32_t code);
int pendingWriteFailed(ruqFile* file);
// Writes the buffer back, closes on the drive (when it is still valid) and
// releases the record. 1 when buffered data could not be written and was
// given up.
int fileCloseRecord(ruqFile* file);
void fileCloseAll();
// Open files are found by this hash of their normalised path.
inline uint32_t filePathHash(const char* path) { return foldedNameHash(path); }
// The memory drive: outside the table, and usable whether or not the File
// device is started, so that host code can read a text in memory (settings
// handed to the configuration parser) at any time.
extern Drive memoryDrive;

// ---- Scratch path buffers.
// Host paths take 4096 bytes, and host code runs on the application's small
// stack when stacks are not switched: buffers of that size come from a
// fixed pool instead, taken for the life of a scope. Calls nest (copy on
// write opens two files from inside an open; application file systems may
// call back in), so the pool holds more than any plain call needs.
constexpr int PATH_BUFFERS = 24;
class PathBuffer {
 public:
  // Null when every buffer is taken, with ERR_MEM recorded.
  PathBuffer();
  ~PathBuffer();
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;
  char* text() const { return buffer; }
  explicit operator bool() const { return buffer != nullptr; }

 private:
  char* buffer;
};

// ---- Lists and application file systems.
void fileListsCloseAll();
void appFileSystemsClear();
