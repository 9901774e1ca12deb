// The File device: files on drives, directories, file lists and application
// file systems.
//
// Paths name a drive ("rom://data/level.bin", "ram://save.dat", "raw:///x",
// a configured extra drive) or none ("level.bin"): a drive-less file is read
// from the RAM drive when it is there and from the ROM drive otherwise, and
// is always written to the RAM drive, copied there first when needed. Paths
// have at most 127 characters ("raw://" paths at most 4095); names are
// matched without regard to case.
#ifndef RUQ_FILE_H
#define RUQ_FILE_H

#include "errors.h"
#include "types.h"

RUQ_EXTERN_C_BEGIN

// Error codes of the File device (besides the common codes of types.h).
enum {
  ERR_FILE_DRIVE = 10,        // the drive has no folder
  ERR_FILE_PATH = 11,         // a path is too long or not allowed
  ERR_FILE_WRITE = 12,        // fewer bytes were written than asked
  ERR_FILE_MODE = 1000,       // the mode string is not accepted
  ERR_FILE_EXISTS = 1001,     // the target exists already
  ERR_FILE_NOT_EMPTY = 1002,  // the directory is not empty
  ERR_FILE_ACCESS = 1003,     // read-only drive, file in use, rename across drives
  ERR_FILE_LIST_END = 1004,   // a file list has no more names
  ERR_FILE_EOF = 1005         // a read reached the end of the file
};

// Origins of ruqFileSeek.
enum { RUQ_SEEK_SET = 0, RUQ_SEEK_CUR = 1, RUQ_SEEK_END = 2 };

// Drive numbers of ruqFileGetFree.
enum {
  RUQ_DRIVE_ROM = 0,
  RUQ_DRIVE_RAM = 1,
  RUQ_DRIVE_RST = 2,
  RUQ_DRIVE_RAW = 3,
  RUQ_DRIVE_EXTRA0 = 4,
  RUQ_DRIVE_EXTRA1 = 5
};

// Properties of a path: ruqFileGetFileInt, and RUQ_FILE_DRIVE_NAME for
// ruqFileGetFileString.
enum {
  RUQ_FILE_IS_FILE = 0,        // 1 or 0
  RUQ_FILE_IS_DIRECTORY = 1,   // 1 or 0
  RUQ_FILE_ONLY_USER = 2,      // 1 when only application file systems hold it
  RUQ_FILE_WRITABLE = 3,       // 1 or 0; -1 when the file does not exist
  RUQ_FILE_SIZE = 4,           // bytes, -1 when not available
  RUQ_FILE_WRITE_TIME = 5,     // milliseconds since the Unix epoch, -1
  RUQ_FILE_FREE_SPACE = 6,     // free bytes of the drive holding the directory
  RUQ_FILE_DRIVE_NAME = 7,     // "rom://", "ram://", ..., or "user"
  RUQ_FILE_TOTAL_SPACE = 8     // total bytes of the drive holding the directory
};

// Properties of ruqFileGetInt.
enum {
  RUQ_FILE_HAS_ROM = 1,   // 1 when the ROM drive has a folder
  RUQ_FILE_RAM_TOTAL = 2, // total bytes of the RAM drive (at most 2147483647)
  RUQ_FILE_RAM_FREE = 3   // free bytes of the RAM drive (at most 2147483647)
};

// Handles: an open file and a directory listing.
typedef struct ruqFile ruqFile;
typedef struct ruqFileList ruqFileList;

// An application file system: 16 words of entry points, all called on the
// application's stack. Entries open to listClose are required; write is
// optional, and remove is used only when write is given. The reserved words
// are stored with the table and never called.
typedef struct ruqUserFileSystem {
  // (path, mode string "rb"/"wb"/"r+b"/..., mode code) -> handle or null
  void* (*open)(const char* path, const char* mode, int32_t modeCode);
  // (buffer, 1, byte count, handle) -> bytes read
  uint32_t (*read)(void* buffer, uint32_t size, uint32_t count, void* handle);
  void* reserved2;
  // (handle, offset, origin) -> 0 on success
  int32_t (*seek)(void* handle, int32_t offset, int32_t origin);
  int32_t (*tell)(void* handle);
  void (*close)(void* handle);
  // (directory path) -> list handle or null
  void* (*listOpen)(const char* path);
  // (list handle, name buffer, 128) -> 0 with a name, non-zero at the end
  int32_t (*listNext)(void* list, char* name, int32_t size);
  void (*listClose)(void* list);
  // (buffer, 1, byte count, handle) -> bytes written
  uint32_t (*write)(const void* buffer, uint32_t size, uint32_t count, void* handle);
  // (path) -> 0 on success
  int32_t (*remove)(const char* path);
  void* reserved11[5];
} ruqUserFileSystem;

RUQ_LAYOUT(sizeof(ruqUserFileSystem) == 64);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, open) == 0);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, read) == 4);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, seek) == 12);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, tell) == 16);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, close) == 20);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, listOpen) == 24);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, listNext) == 28);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, listClose) == 32);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, write) == 36);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, remove) == 40);
RUQ_LAYOUT(offsetof(ruqUserFileSystem, reserved11) == 44);

// 344: registers a copy of the table as a drive asked before all others
// (the latest registration first). 0, or 1.
int32_t ruqFileAddUserFileSystem(const ruqUserFileSystem* table);
// 345: 1 when a regular file of that name exists.
ruqBool ruqFileCheckExists(const char* path);
// 346: 0 (also when the drive's close failed), 1 for an invalid handle.
int32_t ruqFileClose(ruqFile* file);
// 347, 348: 0, or 1.
int32_t ruqFileDelete(const char* path);
int32_t ruqFileDeleteDirectory(const char* path);
// 349: 1 at the end of the file (and for an invalid handle), else 0.
ruqBool ruqFileEOF(ruqFile* file);
// 350: 0, the drive's flush result, or 1.
int32_t ruqFileFlush(ruqFile* file);
// 351: the next byte 0 to 255, or -1.
int32_t ruqFileGetChar(ruqFile* file);
// 352, 353: ruqFileGetError / ruqFileGetErrorString (errors.h).
// 354: a RUQ_FILE_* property of a path; -1 on failure.
int64_t ruqFileGetFileInt(const char* path, int32_t property);
// 355: RUQ_FILE_DRIVE_NAME into `buffer` (cut to size - 1); null on failure.
char* ruqFileGetFileString(const char* path, int32_t property, char* buffer, uint32_t size);
// 356: free bytes of a drive's folder (RUQ_DRIVE_*), 0 when unknown.
int64_t ruqFileGetFree(int32_t drive);
// 357: a RUQ_FILE_HAS_ROM / RAM_TOTAL / RAM_FREE value, or -1.
int32_t ruqFileGetInt(int32_t property);
// 358: milliseconds since the Unix epoch, or -1.
int64_t ruqFileGetLastWriteTime(const char* path);
// 359: size in bytes (the position is kept), -1, or 0 for an invalid handle.
int32_t ruqFileGetSize(ruqFile* file);
// 360: 0, or 1.
int32_t ruqFileListClose(ruqFileList* list);
// 361: the sorted names of a directory, merged over the drives that hold it
// (null path: the drive names); null on failure.
ruqFileList* ruqFileListDirectory(const char* path);
// 362: 0 with the next name (cut to size - 1), 1 at the end (ERR_FILE_LIST_END).
int32_t ruqFileListNext(ruqFileList* list, char* buffer, uint32_t size);
// 363: 0, or 1.
int32_t ruqFileMakeDirectory(const char* path);
// 364: mode r, w, a with optional +, b (binary) or t, and U (host drives
// only); without b the file is read in text mode (CR LF reads as LF).
ruqFile* ruqFileOpen(const char* path, const char* mode);
// 365: a file over `size` bytes of memory; writes never grow it.
ruqFile* ruqFileOpenFromMemory(void* buffer, uint32_t size);
// 366: the byte written (0 to 255), or -1.
int32_t ruqFilePutChar(int32_t byte, ruqFile* file);
// 367: whole elements read, 0 on failure.
uint32_t ruqFileRead(void* buffer, uint32_t size, uint32_t count, ruqFile* file);
// 368: reads up to size - 1 bytes, stopping after a line feed; `buffer`, or
// null at the end of the file.
char* ruqFileReadString(char* buffer, uint32_t size, ruqFile* file);
// 369: removes the file system registered with an identical table. 0, or 1.
int32_t ruqFileRemoveUserFileSystem(const ruqUserFileSystem* table);
// 370: 0, or 1 (ERR_FILE_EXISTS, ERR_NOT_FOUND, ERR_FILE_ACCESS across drives).
int32_t ruqFileRename(const char* oldPath, const char* newPath);
// 371: 0, or 1. Clears the end-of-file state.
int32_t ruqFileSeek(ruqFile* file, int32_t offset, int32_t origin);
// 372: a placeholder slot; whatever it is given, 1.
int32_t ruqFileStub(void);
// 373: the position, or -1.
int32_t ruqFileTell(ruqFile* file);
// 374: 0, or 1.
int32_t ruqFileTruncate(const char* path, int32_t size);
// 375: `count` when every element was written, else 0.
uint32_t ruqFileWrite(const void* buffer, uint32_t size, uint32_t count, ruqFile* file);

RUQ_EXTERN_C_END

#endif
