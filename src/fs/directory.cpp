// Operations on names: existence and properties, delete, rename, truncate,
// directories, sorted file lists merged over the drives, free space.
#include <string.h>
#include <sys/statvfs.h>

#include <type_traits>

#include "core/callbacks.h"
#include "diag/format.h"
#include "fs/internal.h"
#include "memory/internal.h"

namespace {

// ---- Listing.

bool listDrive(Drive* drive, const char* path, FileListVisitor visitor, void* context) {
  // True means that the drive opened the listing, even if it then gave no names; fileListEnumerate
  // relies on this to tell an empty directory from a missing one.
  if (!drive->valid || !drive->ops.listOpen) return false;
  // driveCall's third argument has the type of the entry's result and is not passed on to the
  // entry: appListOpen, for one, takes only the path.
  void* list = driveCall(drive, &DriveOps::listOpen, (void*)nullptr, path);
  if (!list) return false;
  char name[LIST_NAME_SIZE];
  while (driveCall(drive, &DriveOps::listNext, 1, list, (char*)name, LIST_NAME_SIZE) == 0) {
    visitor(name, context);
  }
  driveCall(drive, &DriveOps::listClose, 0, list);
  return true;
}

// Adds the bytes a name needs with its terminator: "a.txt" adds 6. Names found on two drives are
// counted twice, so the total is an upper bound for what insertName stores.
void countName(const char* name, void* context) { *static_cast<uint32_t*>(context) += uint32_t(strlen(name)) + 1; }

// Bytes above 127 compare as negative and sort first.
int compareSigned(const char* a, const char* b) {
  for (;; a++, b++) {
    // The cast fixes the order whatever the platform's plain char is: byte 0xC3 is -61 and sorts
    // before 'A', 65. insertName's search depends on one consistent order.
    const signed char left = static_cast<signed char>(*a);
    const signed char right = static_cast<signed char>(*b);
    if (left != right) return left < right ? -1 : 1;
    if (left == 0) return 0;
  }
}

// The target of the second listing pass: names stored back to back, each with its terminator,
// sorted by compareSigned and ended by an empty name.
struct Filling {
  char* names;
  uint32_t capacity;  // bytes of names the buffer holds besides the final empty name
};

// Insertion into the sorted block. With "a" and "c" stored in 4 bytes, "b" finds its place at
// offset 2, moves the 2 bytes of "c" to offset 4 and writes itself in the gap.
void insertName(const char* name, void* context) {
  if (!name[0]) return;
  Filling& filling = *static_cast<Filling*>(context);
  PathBuffer copyBuffer;
  if (!copyBuffer) return;
  char* const copy = copyBuffer.text();
  strncpy(copy, name, FILE_HOST_PATH_SIZE - 1);
  copy[FILE_HOST_PATH_SIZE - 1] = 0;
  pathNormalize(copy);
  // Skips leading slashes but keeps the last character, so "//a" becomes "a" while "/" stays "/".
  size_t leading = 0;
  while (copy[leading] == '/' && copy[leading + 1]) leading++;
  const char* cleaned = copy + leading;
  const uint32_t length = uint32_t(strlen(cleaned));

  char* at = filling.names;
  while (*at) {
    const int order = compareSigned(at, cleaned);
    // The same name from another drive is dropped here, which is what merges the drives' listings
    // into one.
    if (order == 0) return;
    if (order > 0) break;
    at += strlen(at) + 1;
  }
  char* end = at;
  while (*end) end += strlen(end) + 1;
  const uint32_t used = uint32_t(end - filling.names);
  // The directory may have grown since it was counted: a name that does not
  // fit is left out rather than pushing others past the buffer.
  if (used + length + 1 > filling.capacity) return;
  // Moves only the names, not the final empty one. The end mark after them comes from the zeroes
  // ruqFileListDirectory filled the block with.
  memmove(at + length + 1, at, size_t(end - at));
  memcpy(at, cleaned, length + 1);
}

// Accepts only the exact address of a slot in fileState.lists that is in use, so a pointer from
// elsewhere, into the middle of a slot or to a closed list is refused before it is dereferenced.
bool listValid(const ruqFileList* list) {
  if (!list) return false;
  // Compared as integers because ordering pointers that do not belong to the same array has no
  // defined result.
  const uintptr_t address = reinterpret_cast<uintptr_t>(list);
  const uintptr_t first = reinterpret_cast<uintptr_t>(&fileState.lists[0]);
  if (address < first || address >= first + sizeof fileState.lists) return false;
  if ((address - first) % sizeof(ruqFileList) != 0) return false;
  return fileState.listInUse[(address - first) / sizeof(ruqFileList)] != 0;
}

// The list must have passed listValid or come from the table itself, since its position in the
// table gives the flag to clear. Freeing comes before the memset, which wipes the names pointer.
void listRelease(ruqFileList* list) {
  internalFree(list->names);
  const ptrdiff_t index = list - fileState.lists;
  memset(list, 0, sizeof(ruqFileList));
  fileState.listInUse[index] = 0;
}

// ---- Application file systems.

// Application code runs on the application's own stack. Every call into an
// application file system goes through here, so that the switch of stacks
// is made in one place.
template <typename T>
uintptr_t appWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    // A negative number keeps its 32-bit pattern and is not sign-extended: -1 is passed as
    // 0xFFFFFFFF.
    return uintptr_t(uint32_t(value));  // one 32-bit register
  }
}

// Each argument is first converted to the type the entry declares and only then made into a word,
// so the word matches what the entry expects and not what the caller happened to write. The result
// is turned back according to R.
template <typename R, typename... P, typename... A>
R appCall(R (*entry)(P...), A... arguments) {
  static_assert(sizeof...(P) == sizeof...(A), "every argument of the entry is given");
  const void* function = reinterpret_cast<const void*>(entry);
  if constexpr (std::is_void_v<R>) {
    callApp(function, appWord(P(arguments))...);
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(uintptr_t(callApp(function, appWord(P(arguments))...)));
  } else {
    return R(callApp(function, appWord(P(arguments))...));
  }
}

// The table of the file system being called. A copy: the application may
// remove its file system from inside one of its own entries.
ruqUserFileSystem currentTable() { return fileState.appTables[fileState.current->id]; }

void* appOpen(const char* path, const char* mode, int32_t modeCode) {
  const ruqUserFileSystem table = currentTable();
  return appCall(table.open, path, mode, modeCode);
}

int32_t appRead(void* buffer, uint32_t count, void* handle) {
  const ruqUserFileSystem table = currentTable();
  // The entry has fread's shape, with an element size and a count. A size of 1 makes its result a
  // number of bytes.
  return int32_t(appCall(table.read, buffer, 1u, count, handle));
}

int64_t appSeek(void* handle, int64_t offset, int32_t origin) {
  const ruqUserFileSystem table = currentTable();
  // The entry only reports success, as 0, so the new position has to be asked for with tell.
  if (appCall(table.seek, handle, int32_t(offset), origin) != 0) return -1;
  return appCall(table.tell, handle);
}

int32_t appClose(void* handle) {
  const ruqUserFileSystem table = currentTable();
  // The entry's own result is not passed on; the caller gets 0.
  appCall(table.close, handle);
  return 0;
}

void* appListOpen(const char* path) {
  const ruqUserFileSystem table = currentTable();
  return appCall(table.listOpen, path);
}

int32_t appListNext(void* list, char* name, uint32_t size) {
  const ruqUserFileSystem table = currentTable();
  // As listDrive reads it, 0 means a name was delivered and anything else ends the listing.
  return appCall(table.listNext, list, name, int32_t(size));
}

int32_t appListClose(void* list) {
  const ruqUserFileSystem table = currentTable();
  appCall(table.listClose, list);
  return 0;
}

int32_t appWrite(const void* buffer, uint32_t count, void* handle) {
  const ruqUserFileSystem table = currentTable();
  return int32_t(appCall(table.write, buffer, 1u, count, handle));
}

int32_t appRemove(const char* path) {
  const ruqUserFileSystem table = currentTable();
  return appCall(table.remove, path);
}

// The table has no query for existence, so a file exists if it can be opened for reading. The
// handle is closed at once.
int32_t appIsFile(const char* path) {
  const ruqUserFileSystem table = currentTable();
  void* handle = appCall(table.open, path, "rb", MODE_R);
  if (!handle) return 0;
  appCall(table.close, handle);
  return 1;
}

int64_t appFileSize(const char* path) {
  const ruqUserFileSystem table = currentTable();
  void* handle = appCall(table.open, path, "rb", MODE_R);
  if (!handle) return -1;
  // Origin 2 is the end of the file, so the position tell returns is the size. A file that does
  // not open gives -1.
  appCall(table.seek, handle, 0, 2);
  const int64_t position = appCall(table.tell, handle);
  appCall(table.close, handle);
  return position;
}

// A directory is a listing with at least one entry.
int32_t appIsDirectory(const char* path) {
  const ruqUserFileSystem table = currentTable();
  void* list = appCall(table.listOpen, path);
  if (!list) return 0;
  char name[LIST_NAME_SIZE];
  const int32_t next = appCall(table.listNext, list, (char*)name, int32_t(LIST_NAME_SIZE));
  // The listing is closed before the answer is given, whether or not it held a name.
  appCall(table.listClose, list);
  return next == 0 ? 1 : 0;
}

// For tables without a write entry. The operations not named here, write and remove among them,
// are null.
const DriveOps appReadOnlyOps = {
    .open = appOpen,
    .read = appRead,
    .seek = appSeek,
    .close = appClose,
    .listOpen = appListOpen,
    .listNext = appListNext,
    .listClose = appListClose,
    .isDirectory = appIsDirectory,
    .isFile = appIsFile,
    .fileSize = appFileSize,
};

// For tables with a write entry. Rename, truncate and the making or removing of directories are
// still null here.
const DriveOps appWritableOps = {
    .open = appOpen,
    .read = appRead,
    .seek = appSeek,
    .close = appClose,
    .listOpen = appListOpen,
    .listNext = appListNext,
    .listClose = appListClose,
    .write = appWrite,
    .remove = appRemove,
    .isDirectory = appIsDirectory,
    .isFile = appIsFile,
    .fileSize = appFileSize,
};

// Limits only the upper side; a negative value passes unchanged.
int64_t clampToInt32(int64_t value) { return value > INT32_MAX ? INT32_MAX : value; }

// Compared with 1 because the query also answers -1, for a null path.
bool isDirectoryQuery(const char* path) { return ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY) == 1; }

}  // namespace

// Calls the visitor for each name the drives give, unsorted and with repeats when several drives
// hold the same name. Returns 0 if at least one drive opened the path, 1 if none did; a null path
// lists the drives' own names and succeeds.
int fileListEnumerate(const char* path, FileListVisitor visitor, void* context) {
  if (!path) {
    for (int number = 0; number <= DRIVE_EXTRA1; number++) {
      const char* name = driveNameOf(number);
      if (name && name[0]) visitor(name, context);
    }
    return 0;
  }
  bool listed = false;
  if (!strstr(path, "://")) {
    // The |= does not short-circuit, so RAM is listed even when ROM has already answered. A path
    // without a drive name is a view over both.
    listed |= listDrive(&fileState.drives[DRIVE_ROM], path, visitor, context);
    listed |= listDrive(&fileState.drives[DRIVE_RAM], path, visitor, context);
  } else {
    const int number = driveIndexOfPath(path);
    if (number >= 0) listed |= listDrive(&fileState.drives[number], path, visitor, context);
  }
  // Application file systems are asked for every path, with or without a drive name, and receive
  // it as given.
  for (int number = 0; number < DRIVE_COUNT; number++) {
    Drive* drive = &fileState.drives[number];
    if (drive->valid && drive->application) listed |= listDrive(drive, path, visitor, context);
  }
  return listed ? 0 : 1;
}

namespace {

// Adds a way to stop to the enumeration, which has none of its own.
struct DataFolderVisit {
  int (*visit)(const char* name, void* context);
  void* context;
  bool stopped;
};

void visitUntilStopped(const char* name, void* context) {
  DataFolderVisit& visit = *static_cast<DataFolderVisit*>(context);
  // Once the callback returns nonzero, the remaining names still arrive but are ignored.
  if (!visit.stopped && visit.visit(name, visit.context) != 0) visit.stopped = true;
}

}  // namespace

// The path "." names no drive, so ROM, RAM and the application file systems are all listed. The
// result says whether a listing was opened, not whether the visitor stopped it.
int dataFolderList(int (*visit)(const char* name, void* context), void* context) {
  DataFolderVisit state = {visit, context, false};
  errorSuspend();
  const int result = fileListEnumerate(".", visitUntilStopped, &state);
  errorResume();
  return result;
}

void fileListsCloseAll() {
  for (int index = 0; index < FILE_LISTS; index++) {
    if (fileState.listInUse[index]) listRelease(&fileState.lists[index]);
  }
}

// Lists in two passes: the first counts the bytes, the second fills a block of that size. The
// caller gets a slot of fileState.lists and gives it back with ruqFileListClose; a null path lists
// the drives.
ruqFileList* ruqFileListDirectory(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return nullptr;
  char* const normal = normalBuffer.text();
  const char* listed = nullptr;
  if (path) {
    if (pathCopyForApi(normal, path)) return nullptr;
    // An empty path is an error and is kept apart from a null one, which asks for the drives.
    if (!normal[0]) {
      errorSet(DEV_FILE, ERR_FILE_PATH, SEV_FAILURE);
      return nullptr;
    }
    listed = normal;
  }
  bufferWriteBackForNames();

  uint32_t total = 0;
  if (fileListEnumerate(listed, countName, &total) != 0) {
    errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_FAILURE);
    return nullptr;
  }
  // Stays null for an empty directory. The list is still valid, and the first ruqFileListNext
  // reports its end.
  char* names = nullptr;
  if (total > 0) {
    // The extra byte holds the final empty name, which Filling's capacity leaves out.
    names = static_cast<char*>(internalMalloc(size_t(total) + 1));
    if (!names) {
      errorSet(DEV_FILE, ERR_MEM, SEV_MISUSE);
      return nullptr;
    }
  }

  ruqFileList* list = nullptr;
  for (int tried = 0; tried < FILE_LISTS; tried++) {
    // The search starts one slot further on with each call that gets this far and wraps round the
    // table, so opening and closing in a loop moves through the slots.
    const int index = int((fileState.listCounter + uint32_t(tried)) % FILE_LISTS);
    if (fileState.listInUse[index]) continue;
    fileState.listInUse[index] = 1;
    list = &fileState.lists[index];
    break;
  }
  fileState.listCounter++;
  if (!list) {
    // No list owns the block yet, so it has to be freed here.
    internalFree(names);
    errorSet(DEV_FILE, ERR_TOO_MANY, SEV_MISUSE);
    return nullptr;
  }
  list->names = names;
  list->size = total;
  list->cursor = names;
  if (total > 0) {
    // Must come before the second pass: insertName finds the end of the stored names by the first
    // empty one, and in a fresh block that has to be the first byte.
    memset(names, 0, size_t(total) + 1);
    Filling filling = {names, total};
    fileListEnumerate(listed, insertName, &filling);
  }
  return list;
}

// Returns 1 both for wrong arguments and at the end of the list; the error that was set tells them
// apart.
int32_t ruqFileListNext(ruqFileList* list, char* buffer, uint32_t size) {
  if (!listValid(list) || !buffer || size == 0) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  // The null test comes first because the list of an empty directory has no cursor to read.
  if (!list->names || !list->cursor[0]) {
    errorSet(DEV_FILE, ERR_FILE_LIST_END, SEV_EXPECTED);
    return 1;
  }
  textCopy(buffer, list->cursor, size);
  // Moves past the whole stored name, however small the caller's buffer was.
  list->cursor += strlen(list->cursor) + 1;
  return 0;
}

int32_t ruqFileListClose(ruqFileList* list) {
  if (!listValid(list)) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  listRelease(list);
  return 0;
}

// ---- Application file systems.

void appFileSystemsClear() {
  // A slot counts as free when its open entry is null, so zeroing the tables frees them all. Only
  // drives marked as application drives are cleared below; the built-in ones stay.
  memset(fileState.appTables, 0, sizeof fileState.appTables);
  for (int number = 0; number < DRIVE_COUNT; number++) {
    if (fileState.drives[number].application) memset(&fileState.drives[number], 0, sizeof(Drive));
  }
}

int32_t ruqFileAddUserFileSystem(const ruqUserFileSystem* table) {
  if (!table || !table->open || !table->read || !table->reserved2 || !table->seek || !table->tell ||
      !table->close || !table->listOpen || !table->listNext || !table->listClose) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  int slot = -1;
  for (int index = 0; index < APP_FILE_SYSTEMS; index++) {
    if (!fileState.appTables[index].open) {
      slot = index;
      break;
    }
  }
  if (slot < 0) {
    errorSet(DEV_FILE, ERR_TOO_MANY, SEV_FAILURE);
    return 1;
  }
  // The table is copied, so the caller's own need not outlive this call. It is stored before the
  // drive is registered and wiped again if that fails, or the slot would stay taken.
  fileState.appTables[slot] = *table;
  // The slot number becomes the drive's id, by which currentTable finds the table and
  // ruqFileRemoveUserFileSystem finds the drive.
  if (driveRegister(table->write ? &appWritableOps : &appReadOnlyOps, 1, slot) != 0) {
    memset(&fileState.appTables[slot], 0, sizeof(ruqUserFileSystem));
    return 1;
  }
  return 0;
}

int32_t ruqFileRemoveUserFileSystem(const ruqUserFileSystem* table) {
  // A table without an open entry is refused, since an all-zero one would compare equal to a free
  // slot.
  if (!table || !table->open) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  for (int slot = 0; slot < APP_FILE_SYSTEMS; slot++) {
    // Matched by content, not by address. Only the first match is removed, so a table added twice
    // takes two calls.
    if (memcmp(&fileState.appTables[slot], table, sizeof(ruqUserFileSystem)) != 0) continue;
    for (int number = DRIVE_APP_FIRST; number < DRIVE_COUNT; number++) {
      Drive* drive = &fileState.drives[number];
      // The drive goes before its table is wiped, because its operations look the table up by
      // slot.
      if (drive->valid && drive->application && drive->id == slot) driveUnregister(drive);
    }
    memset(&fileState.appTables[slot], 0, sizeof(ruqUserFileSystem));
    return 0;
  }
  errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_FAILURE);
  return 1;
}

// ---- Queries and changes by name.

ruqBool ruqFileCheckExists(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return 0;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return 0;
  Drive* drive = driveFind(path, FIND_QUIET);
  if (!drive) return 0;
  // Only a file counts; the name of a directory gives 0.
  return driveCall(drive, &DriveOps::isFile, 0, (const char*)normal) == 1 ? 1 : 0;
}

int hostMakeDirectory(const char* hostPath) {
  if (!hostPath) return 1;
  PathBuffer pathBuffer;
  if (!pathBuffer) return 1;
  char* const path = pathBuffer.text();
  if (strnlen(hostPath, FILE_HOST_PATH_SIZE) + 6 >= FILE_HOST_PATH_SIZE) return 1;
  formatTextN(path, FILE_HOST_PATH_SIZE, "raw://%s", hostPath);
  errorSuspend();
  const int32_t result = ruqFileMakeDirectory(path);
  errorResume();
  return result;
}

int fileExists(const char* path) {
  errorSuspend();
  const int exists = ruqFileCheckExists(path);
  errorResume();
  return exists;
}

int32_t ruqFileDelete(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return 1;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return 1;
  Drive* drive = driveFind(normal, FIND_WRITE | FIND_NO_PREPARE);
  if (!drive) return 1;
  bufferWriteBackForNames();
  return driveCall(drive, &DriveOps::remove, 1, (const char*)normal);
}

int32_t ruqFileDeleteDirectory(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return 1;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return 1;
  Drive* drive = driveFind(normal, FIND_WRITE | FIND_DIRECTORY | FIND_NO_PREPARE);
  if (!drive) return 1;
  return driveCall(drive, &DriveOps::removeDirectory, 1, (const char*)normal);
}

int32_t ruqFileTruncate(const char* path, int32_t size) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return 1;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return 1;
  Drive* drive = driveFind(normal, FIND_WRITE);
  if (!drive) return 1;
  bufferWriteBackForNames();
  return driveCall(drive, &DriveOps::truncate, 1, (const char*)normal, int64_t(size));
}

int32_t ruqFileMakeDirectory(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return 1;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return 1;
  Drive* drive = driveFind(normal, FIND_WRITE | FIND_CREATE);
  if (!drive) return 1;
  // A second search, for whichever drive holds the name now, which may differ from the one that
  // would take the directory. A file of that name there blocks it.
  Drive* holder = driveFind(normal, FIND_QUIET);
  if (holder && driveCall(holder, &DriveOps::isFile, 0, (const char*)normal) == 1) {
    errorSet(DEV_FILE, ERR_FILE_EXISTS, SEV_FAILURE);
    return 1;
  }
  return driveCall(drive, &DriveOps::makeDirectory, 1, (const char*)normal);
}

namespace {

// The rename of ruqFileRename, and with `replace` the one that puts the file
// in place of an existing one in a single step.
int32_t renameByName(const char* oldPath, const char* newPath, bool replace) {
  PathBuffer fromBuffer;
  if (!fromBuffer) return 1;
  char* const from = fromBuffer.text();
  PathBuffer toBuffer;
  if (!toBuffer) return 1;
  char* const to = toBuffer.text();
  if (pathCopyForApi(from, oldPath) || pathCopyForApi(to, newPath)) return 1;
  // The same name after normalizing succeeds at once, without checking that the file exists.
  if (strcmp(from, to) == 0) return 0;
  // A directory under the new name is refused even when replacing; an existing file is refused
  // only by a plain rename.
  if (isDirectoryQuery(to) || (!replace && ruqFileCheckExists(to))) {
    errorSet(DEV_FILE, ERR_FILE_EXISTS, SEV_FAILURE);
    return 1;
  }
  Drive* target = nullptr;
  if (isDirectoryQuery(from) || !ruqFileCheckExists(from) ||
      !(target = driveFind(to, FIND_WRITE | FIND_CREATE))) {
    errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_FAILURE);
    return 1;
  }
  Drive* source = driveFind(from, 0);
  if (!source) return 1;
  // Both names must be on one drive, since nothing here copies data from one to another.
  if (source != target) {
    errorSet(DEV_FILE, ERR_FILE_ACCESS, SEV_FAILURE);
    return 1;
  }
  if (!DRIVE_HAS(source, rename)) {
    errorSet(DEV_FILE, ERR_UNSUPPORTED, SEV_FAILURE);
    return 1;
  }
  bufferWriteBackForNames();
  if (driveCall(source, &DriveOps::rename, 1, (const char*)from, (const char*)to) != 0) return 1;
  // The new name is in the folder's entries once the folder itself is on
  // the disk; without that, a power cut can bring the old entries back.
  if (replace) driveSyncFolderOf(source, to);
  return 0;
}

}  // namespace

int32_t ruqFileRename(const char* oldPath, const char* newPath) { return renameByName(oldPath, newPath, false); }

int32_t fileReplace(const char* oldPath, const char* newPath) { return renameByName(oldPath, newPath, true); }

// The drive's own fileSize entry is preferred; without one the file is opened and its end position
// taken. Failures return -1.
int64_t fileSizeByName(const char* path, int asHostPath) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return -1;
  char* const normal = normalBuffer.text();
  bufferWriteBackForNames();
  Drive* drive;
  if (asHostPath) {
    if (!path || strnlen(path, FILE_HOST_PATH_SIZE) >= FILE_HOST_PATH_SIZE) return -1;
    // Host paths go to the raw drive as they are, without pathCopyForApi. The length check above
    // leaves room for the terminator.
    strcpy(normal, path);
    drive = driveRaw();
  } else {
    if (pathCopyForApi(normal, path)) return -1;
    drive = driveFind(normal, 0);
    if (!drive) return -1;
  }
  if (!DRIVE_HAS(drive, fileSize)) {
    ruqFile* file = fileOpen(normal, "rb", asHostPath);
    if (!file) return -1;
    fileSeekInternal(file, 0, 2);
    const int64_t position = ruqFileTell(file);
    ruqFileClose(file);
    return position;
  }
  const int64_t size = driveCall(drive, &DriveOps::fileSize, int64_t(-1), (const char*)normal);
  if (size == -1) errorSet(DEV_FILE, ERR_DATA, SEV_FAILURE);
  return size;
}

int64_t ruqFileGetLastWriteTime(const char* path) {
  PathBuffer normalBuffer;
  if (!normalBuffer) return -1;
  char* const normal = normalBuffer.text();
  if (pathCopyForApi(normal, path)) return -1;
  Drive* drive = driveFind(normal, 0);
  if (!drive) return -1;
  bufferWriteBackForNames();
  return driveCall(drive, &DriveOps::modifiedTime, int64_t(0), (const char*)normal);
}

int64_t ruqFileGetFileInt(const char* path, int32_t property) {
  if (!path) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return -1;
  }
  switch (property) {
    case RUQ_FILE_IS_FILE: {
      errorSuspend();
      // driveFind hands out the raw drive for any "raw://" path; whether the
      // file is there is the drive's to say.
      Drive* drive = driveFind(path, FIND_QUIET);
      PathBuffer normal;
      const bool found = drive && normal && pathCopyForApi(normal.text(), path) == 0 &&
                         driveCall(drive, &DriveOps::isFile, 0, (const char*)normal.text()) == 1;
      errorResume();
      return found ? 1 : 0;
    }
    case RUQ_FILE_IS_DIRECTORY: {
      errorSuspend();
      // Finding a drive that has the directory is the whole answer.
      const bool found = driveFind(path, FIND_QUIET | FIND_DIRECTORY) != nullptr;
      errorResume();
      return found ? 1 : 0;
    }
    case RUQ_FILE_ONLY_USER: {
      errorSuspend();
      // True when the search limited to the host's drives finds nothing but the file exists all
      // the same.
      const bool onlyUser = driveFind(path, FIND_QUIET | FIND_HOST_ONLY) == nullptr && ruqFileCheckExists(path);
      errorResume();
      return onlyUser ? 1 : 0;
    }
    case RUQ_FILE_WRITABLE: {
      // Three answers: -1 for a missing file, 0 for one that cannot be written, 1 for one that
      // can. The search for a writable drive runs with errors suspended, so "no" is not reported
      // as a failure.
      if (!ruqFileCheckExists(path)) {
        errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_FAILURE);
        return -1;
      }
      errorSuspend();
      const bool writable = driveFind(path, FIND_QUIET | FIND_WRITE) != nullptr;
      errorResume();
      return writable ? 1 : 0;
    }
    case RUQ_FILE_SIZE: {
      const int64_t size = fileSizeByName(path, 0);
      if (size == -1) errorSet(DEV_FILE, ERR_NOT_FOUND, SEV_FAILURE);
      return size;
    }
    case RUQ_FILE_WRITE_TIME:
      return ruqFileGetLastWriteTime(path);
    case RUQ_FILE_FREE_SPACE:
    case RUQ_FILE_TOTAL_SPACE: {
      PathBuffer normalBuffer;
      // For the space queries failure is 0, not the -1 that the size query returns.
      if (!normalBuffer) return 0;
      char* const normal = normalBuffer.text();
      if (pathCopyForApi(normal, path)) return 0;
      Drive* drive = driveFind(normal, FIND_DIRECTORY);
      if (!drive) return 0;
      bufferWriteBackForNames();
      return property == RUQ_FILE_FREE_SPACE
                 ? driveCall(drive, &DriveOps::freeSpace, int64_t(0), (const char*)normal)
                 : driveCall(drive, &DriveOps::totalSpace, int64_t(0), (const char*)normal);
    }
    default:
      errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

char* ruqFileGetFileString(const char* path, int32_t property, char* buffer, uint32_t size) {
  if (!path || !buffer || size == 0) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_MISUSE);
    return nullptr;
  }
  if (property != RUQ_FILE_DRIVE_NAME) {
    errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
    return nullptr;
  }
  Drive* drive = driveFind(path, 0);
  if (!drive) return nullptr;
  const char* name = "user";
  // Tested before the id is used: an application drive's id is its slot in appTables, so looking
  // it up as a drive number could give another drive's name.
  if (!drive->application) {
    name = drive->id <= DRIVE_RAW ? driveBuiltinName(drive->id) : driveNameOf(drive->id);
  }
  textCopy(buffer, name, size);
  return buffer;
}

int64_t ruqFileGetFree(int32_t number) {
  if (number < DRIVE_ROM || number > DRIVE_EXTRA1) return 0;
  const char* folder = driveRootOf(number);
  if (!folder || !folder[0]) return 0;
  struct statvfs info;
  if (statvfs(folder, &info) != 0) return 0;
  // Counts the blocks open to ordinary users, in units of f_frsize. Both are widened first: 4096
  // times 2000000 is 8192000000, beyond 32 bits.
  return int64_t(info.f_frsize) * int64_t(info.f_bavail);
}

int32_t ruqFileGetInt(int32_t property) {
  switch (property) {
    case RUQ_FILE_HAS_ROM: return driveRootOf(DRIVE_ROM) ? 1 : 0;
    // The result is 32-bit, so larger sizes stop at the maximum: 3221225472 bytes are reported as
    // 2147483647.
    case RUQ_FILE_RAM_TOTAL: return int32_t(clampToInt32(ruqFileGetFileInt("ram://", RUQ_FILE_TOTAL_SPACE)));
    case RUQ_FILE_RAM_FREE: return int32_t(clampToInt32(ruqFileGetFileInt("ram://", RUQ_FILE_FREE_SPACE)));
    default:
      errorSet(DEV_FILE, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}
