// The file system as the rest of the host uses it: drive set-up, path
// resolution, host-internal file access and directory listings.
//
// Host code that uses an interface function (ruqFileOpen and the rest of
// <ruq/file.h>) brackets it with errorSuspend/errorResume, so that the
// application's error state stays as it was. The helpers below that say
// "suspended" do that themselves.
#pragma once

#include <stdint.h>

#include <ruq/file.h>

// ---- Sizes of path buffers.
constexpr uint32_t FILE_API_PATH_SIZE = 128;    // application paths: 127 characters
constexpr uint32_t FILE_HOST_PATH_SIZE = 4096;  // host paths and "raw://" paths

// ---- The File device (switch bit SW_FILE).
int fileStart();
void fileStop();
// The part of the stop that concerns the application that just ended: the
// File device's callbacks and the application's file systems (forgotten
// without calling into its code any more). The run sequence calls it before
// stopping the devices.
void fileRemoveCallbacks();

// ---- Drives. Call these once the File device is started.
// Sets ("rom://", "ram://", "rst://", "raw://"; the name is compared by
// prefix without regard to case) or, with a null folder, clears a drive's
// host folder. The folder is copied.
void driveSetRoot(const char* name, const char* folder);
// driveSetRoot of "rom://" and "ram://": 0, or 1 when the folder does not
// fit a host path.
int driveMapRom(const char* hostFolder);
int driveMapRam(const char* hostFolder);
// Reads ExtraDrive0_ID/_prefix and ExtraDrive1_ID/_prefix from [RUQ].
void driveReadExtraDrives();
// The subfolder of "rom://" and "ram://" for the module about to run (empty
// clears it). 0, or 1 when refused (too long, or climbing out of the drive
// folder); the previous folder then stays.
int fileSetAppFolder(const char* path);

// -1, or the number 0 to 5 of the built-in drive a path names.
int driveIndexOfPath(const char* path);
// A drive's folder ("" for "raw://") or null; its name or null.
const char* driveRootOf(int number);
const char* driveNameOf(int number);

// Flags of driveFind.
enum FindFlag : uint32_t {
  FIND_WRITE = 0x01,       // the caller will write: the drive must have `write`
  FIND_HOST_ONLY = 0x02,   // leave the application file systems out
  FIND_CREATE = 0x04,      // the file may not exist yet: test its directory
  FIND_DIRECTORY = 0x10,   // look for a directory, not a file
  FIND_QUIET = 0x100,      // no error when nothing is found
  FIND_NO_PREPARE = 0x200, // no copy on write into the RAM drive
};

struct Drive;
// The drive that serves `path`, or null with the error on `device`.
Drive* driveFind(const char* path, uint32_t flags, uint32_t device = 1);
// The drive number (0 to 5) of a built-in drive, the slot of an
// application file system.
int32_t driveId(const Drive* drive);
// 1 for a drive of an application file system.
int driveIsApplication(const Drive* drive);

// The host path of a file for a platform library: mode code 9 finds a file
// to read, any other code a place to write (on the RAM drive for a
// drive-less name). 0 with the path in `out`, or 1 with the error on `device`.
int driveHostPath(char* out, const char* path, int32_t modeCode, uint32_t outSize, uint32_t device);

// After a fault ended the application inside a host call: the scratch
// path buffers its abandoned frames held are all free again.
void pathBuffersReleaseAll();

// ---- Paths.
// Backslashes to '/', "." and ".." components resolved, runs of '/' and
// trailing blanks and slashes removed, in place; the drive name is kept.
void pathNormalize(char* path);
// Checks an application path (null: ERR_PARAM; too long: ERR_FILE_PATH) and,
// given a destination of FILE_HOST_PATH_SIZE bytes, stores it normalised
// and without leading slashes. 0, or 1.
int pathCopyForApi(char* destination, const char* source, uint32_t device = 1);
// The part before the last separator; "" when there is none.
void pathParent(char* out, const char* path);
// The part after the last separator, without its extension unless
// `keepExtension` is set.
void pathBaseName(char* out, const char* path, int keepExtension);
// Appends `component` with one separator between; cut to size - 1.
// 0, or 1 when the result was cut.
int pathJoin(char* destination, const char* component, uint32_t size);
// The host path of `path` on drive `number`. 0, or 1 with the error on
// `device`. Never a path outside the drive's folder, except on "raw://".
int pathResolveHost(char* out, const char* path, int number, uint32_t outSize, uint32_t device);
// Replaces the components of a host path by the directory entries they
// match without regard to case. 1 when the last component was matched.
int hostPathFixCase(char* path);

// ---- Files, for host-internal use.
// ruqFileOpen; with `asHostPath` the path is a host path, used unchanged.
ruqFile* fileOpen(const char* path, const char* mode, int asHostPath);
// The seek without clearing the end-of-file state.
int32_t fileSeekInternal(ruqFile* file, int32_t offset, int32_t origin);
// Suspended ruqFileCheckExists.
int fileExists(const char* path);
// Formats at most 127 characters and writes them. The characters written,
// or -1.
int fileWriteFormat(ruqFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The size of a named file, or -1.
int64_t fileSizeByName(const char* path, int asHostPath);

// ---- Lasting saves, for the application through an extension. Each is 0,
// or 1 with the reason recorded on the File device.
// Writes the file's buffered bytes back and has the system put them on the
// disk: the data alone with `dataOnly`, else with the file's metadata.
int32_t fileSync(ruqFile* file, int32_t dataOnly);
// Sets the size of a file open for writing; its position stays.
int32_t fileResize(ruqFile* file, int32_t size);
// ruqFileRename that takes the place of an existing file of the new name in
// one step: the name holds the old file or the new one, never neither.
int32_t fileReplace(const char* oldPath, const char* newPath);

// Makes a directory given by its host path (suspended). 0, or 1.
int hostMakeDirectory(const char* hostPath);

// ---- Directory listings.
// Hands every name of the directory to `visitor`, drive by drive and
// unsorted: a drive-less path lists the ROM and RAM drives, a named one its
// drive, and then every application file system; a null path gives the
// drive names. 0 when anything was listed, else 1.
using FileListVisitor = void (*)(const char* name, void* context);
int fileListEnumerate(const char* path, FileListVisitor visitor, void* context);

// The names of the data folder's root (the drive-less "."), drive by drive
// in directory order, until `visit` returns non-zero. 0, or 1 when no drive
// could list it. Suspended.
int dataFolderList(int (*visit)(const char* name, void* context), void* context);
