// The drive table: built-in drives and their folders, extra drives from the
// settings, the drive search with copy on write into the RAM drive, and the
// File device's start and stop.
#include <stdio.h>
#include <string.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/state.h"
#include "diag/format.h"
#include "fs/internal.h"

FileState fileState;

namespace {

const char* const builtinNames[4] = {"rom://", "ram://", "rst://", "raw://"};

bool startsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Copies `source` when it fits; 1 (nothing changed) when it does not.
int copyIfFits(char* destination, const char* source, size_t size) {
  const size_t length = strnlen(source, size);
  if (length >= size) return 1;
  memcpy(destination, source, length + 1);
  return 0;
}

}  // namespace

const char* driveBuiltinName(int number) {
  return number >= DRIVE_ROM && number <= DRIVE_RAW ? builtinNames[number] : nullptr;
}

Drive* driveRaw() { return &fileState.drives[DRIVE_RAW]; }

int32_t driveId(const Drive* drive) { return drive ? drive->id : -1; }

int driveIsApplication(const Drive* drive) { return drive && drive->application ? 1 : 0; }

int driveRegister(const DriveOps* ops, int isApplication, int32_t id) {
  Drive* drive = nullptr;
  if (isApplication) {
    for (int number = DRIVE_APP_FIRST; number < DRIVE_COUNT; number++) {
      if (!fileState.drives[number].valid) {
        drive = &fileState.drives[number];
        break;
      }
    }
    if (!drive) {
      errorSet(DEV_FILE, ERR_TOO_MANY, SEV_FAILURE);
      return 1;
    }
  } else {
    if (id < 0 || id >= DRIVE_APP_FIRST) return 1;
    drive = &fileState.drives[id];
  }
  drive->ops = *ops;
  drive->id = id;
  drive->application = isApplication ? 1 : 0;
  drive->valid = 1;
  return 0;
}

void driveUnregister(Drive* drive) {
  if (!drive) return;
  for (int index = 0; index < FILE_RECORDS; index++) {
    if (fileState.fileInUse[index] && fileState.files[index].drive == drive) {
      fileCloseRecord(&fileState.files[index]);
    }
  }
  if (fileState.reservedInUse && fileState.reserved.drive == drive) fileCloseRecord(&fileState.reserved);
  memset(drive, 0, sizeof(Drive));
}

void driveSetRoot(const char* name, const char* folder) {
  if (!name) return;
  int number = -1;
  for (int index = 0; index < 4; index++) {
    if (startsWithNoCase(name, builtinNames[index])) {
      number = index;
      break;
    }
  }
  if (number < 0) return;
  if (!folder || copyIfFits(fileState.roots[number], folder, FILE_HOST_PATH_SIZE)) {
    fileState.roots[number][0] = 0;
    fileState.rootSet[number] = 0;
    driveUnregister(&fileState.drives[number]);
    return;
  }
  fileState.rootSet[number] = 1;
  driveRegister(number == DRIVE_ROM ? &hostFolderReadOnlyOps : &hostFolderOps, 0, number);
}

int driveSetExtra(int extra, const char* name, const char* folder) {
  if (extra < 0 || extra > 1 || !name) return 1;
  // A name or folder cut to fit would be another drive or another folder:
  // one that does not fit is not set.
  if (copyIfFits(fileState.extraNames[extra], name, EXTRA_NAME_SIZE)) return 1;
  if (!folder || copyIfFits(fileState.extraFolders[extra], folder, FILE_API_PATH_SIZE)) return 1;
  return driveRegister(&hostFolderOps, 0, DRIVE_EXTRA0 + extra);
}

int driveMapRom(const char* hostFolder) {
  if (!hostFolder || strnlen(hostFolder, FILE_HOST_PATH_SIZE) >= FILE_HOST_PATH_SIZE) return 1;
  driveSetRoot("rom://", hostFolder);
  return 0;
}

int driveMapRam(const char* hostFolder) {
  if (!hostFolder || strnlen(hostFolder, FILE_HOST_PATH_SIZE) >= FILE_HOST_PATH_SIZE) return 1;
  driveSetRoot("ram://", hostFolder);
  return 0;
}

void driveReadExtraDrives() {
  for (int extra = 0; extra < 2; extra++) {
    char key[32];
    char name[CONFIG_VALUE_SIZE];
    char folder[CONFIG_VALUE_SIZE];
    formatTextN(key, sizeof key, "ExtraDrive%d_ID", extra);
    if (configGetRuqString(key, name) != 0) return;
    formatTextN(key, sizeof key, "ExtraDrive%d_prefix", extra);
    const bool hasFolder = configGetRuqString(key, folder) == 0;
    // Without a folder the name stays set, and the drive is not registered.
    if (driveSetExtra(extra, name, hasFolder ? folder : nullptr) != 0 || !hasFolder) return;
  }
}

int fileSetAppFolder(const char* path) {
  if (!path || !path[0]) {
    fileState.appFolder[0] = 0;
    return 0;
  }
  PathBuffer copyBuffer;
  if (!copyBuffer) return 1;
  char* const copy = copyBuffer.text();
  if (pathCopyForApi(copy, path)) return 1;
  if (strcmp(copy, ".") == 0 || strcmp(copy, "/") == 0) copy[0] = 0;
  // The subfolder is below the drive folder, never beside or above it.
  if (strstr(copy, "://") || pathClimbs(copy) || strlen(copy) >= FILE_API_PATH_SIZE) {
    errorSet(DEV_FILE, ERR_FILE_PATH, SEV_FAILURE);
    return 1;
  }
  strcpy(fileState.appFolder, copy);
  return 0;
}

int driveIndexOfPath(const char* path) {
  if (!path) return -1;
  for (int number = 0; number < 4; number++) {
    if (!startsWithNoCase(path, builtinNames[number])) continue;
    if (number == DRIVE_RAW) return DRIVE_RAW;
    return fileState.rootSet[number] ? number : -1;
  }
  for (int extra = 0; extra < 2; extra++) {
    const char* name = fileState.extraNames[extra];
    if (name[0] && startsWithNoCase(path, name)) return DRIVE_EXTRA0 + extra;
  }
  return -1;
}

const char* driveRootOf(int number) {
  if (number == DRIVE_RAW) return "";
  if (number >= DRIVE_ROM && number <= DRIVE_RST) {
    return fileState.rootSet[number] ? fileState.roots[number] : nullptr;
  }
  if (number == DRIVE_EXTRA0 || number == DRIVE_EXTRA1) {
    const int extra = number - DRIVE_EXTRA0;
    return fileState.extraNames[extra][0] ? fileState.extraFolders[extra] : nullptr;
  }
  return nullptr;
}

const char* driveNameOf(int number) {
  if (number == DRIVE_RAW) return "";
  if (number >= DRIVE_ROM && number <= DRIVE_RST) {
    return fileState.rootSet[number] ? builtinNames[number] : nullptr;
  }
  if (number == DRIVE_EXTRA0 || number == DRIVE_EXTRA1) return fileState.extraNames[number - DRIVE_EXTRA0];
  return nullptr;
}

namespace {

// 1 when any valid drive, from the last record down to the first, answers
// the predicate with 1.
int anyDriveAnswers(int32_t (*DriveOps::*test)(const char*), const char* path) {
  for (int number = DRIVE_COUNT - 1; number >= 0; number--) {
    Drive* drive = &fileState.drives[number];
    if (drive->valid && driveCall(drive, test, 0, path) == 1) return 1;
  }
  return 0;
}

}  // namespace

Drive* driveFind(const char* path, uint32_t flags, uint32_t device) {
  const int named = driveIndexOfPath(path);
  if (named == DRIVE_RAW) {
    Drive* raw = driveRaw();
    if (!(flags & FIND_DIRECTORY)) return raw;
    if (!raw->valid) {
      errorSet(DEV_FILE, ERR_SYSTEM, SEV_MISUSE);
      return nullptr;
    }
    return driveCall(raw, &DriveOps::isDirectory, 0, path) == 1 ? raw : nullptr;
  }

  // Only "raw://" paths are longer than 127 characters, and they were served
  // above: small buffers keep the search light on the application's stack,
  // where host code runs when stacks are not switched.
  char normal[FILE_API_PATH_SIZE];
  if (pathCopyForApi(normal, path, device)) return nullptr;
  const bool hasDrive = strstr(path, "://") != nullptr;

  char parent[FILE_API_PATH_SIZE + 2] = "";
  if (flags & (FIND_CREATE | FIND_WRITE)) {
    pathParent(parent, normal);
    const size_t length = strlen(parent);
    if (length > 0 && parent[length - 1] == ':') strcat(parent, "//");
    if (!parent[0]) strcpy(parent, "/");
  }

  Drive* ram = &fileState.drives[DRIVE_RAM];
  if ((flags & FIND_WRITE) && !hasDrive && !(flags & FIND_NO_PREPARE) && ram->valid) {
    if (driveCall(ram, &DriveOps::isDirectory, 0, (const char*)parent) == 0 &&
        anyDriveAnswers(&DriveOps::isDirectory, parent)) {
      driveMakeDirectories(parent, ram);
    }
    if (driveCall(ram, &DriveOps::isFile, 0, (const char*)normal) == 0 &&
        anyDriveAnswers(&DriveOps::isFile, normal)) {
      driveCopyToRam(path);
    }
  }

  for (int number = DRIVE_COUNT - 1; number >= 0; number--) {
    if (number == DRIVE_RAW) continue;
    Drive* drive = &fileState.drives[number];
    if (!drive->valid) continue;
    if (drive->application && (flags & FIND_HOST_ONLY)) continue;
    if ((flags & FIND_WRITE) && !hasDrive && number != DRIVE_RAM) continue;
    int32_t answer;
    if (flags & FIND_CREATE) {
      answer = driveCall(drive, &DriveOps::isDirectory, 0, (const char*)parent);
    } else if (flags & FIND_DIRECTORY) {
      answer = driveCall(drive, &DriveOps::isDirectory, 0, (const char*)normal);
    } else {
      answer = driveCall(drive, &DriveOps::isFile, 0, (const char*)normal);
    }
    if (answer != 1) continue;
    if (!(flags & FIND_WRITE) || DRIVE_HAS(drive, write)) return drive;
    if (!(flags & FIND_QUIET)) errorSet(device, ERR_FILE_ACCESS, SEV_FAILURE);
    return nullptr;
  }

  if (!(flags & FIND_QUIET)) {
    // A path that climbs out of its drive is refused as such, not merely
    // missing.
    const char* driveEnd = strstr(normal, "://");
    const bool climbs = pathClimbs(driveEnd ? driveEnd + 3 : normal) != 0;
    errorSet(device, climbs ? int32_t(ERR_FILE_PATH) : int32_t(ERR_NOT_FOUND), SEV_FAILURE);
  }
  return nullptr;
}

int driveHostPath(char* out, const char* path, int32_t modeCode, uint32_t outSize, uint32_t device) {
  const uint32_t flags = modeCode == MODE_R ? FIND_HOST_ONLY : (FIND_WRITE | FIND_HOST_ONLY | FIND_CREATE);
  Drive* drive = driveFind(path, flags, device);
  if (!drive) return 1;
  return pathResolveHost(out, path, drive->id, outSize, device);
}

int driveMakeDirectories(const char* path, Drive* drive) {
  if (driveCall(drive, &DriveOps::isDirectory, 0, path) == 1) return 0;
  errorSuspend();
  char normal[FILE_API_PATH_SIZE + 2];  // a directory of an application path
  if (strnlen(path, sizeof normal) >= sizeof normal) {
    errorResume();
    return 1;
  }
  strcpy(normal, path);
  pathNormalize(normal);
  size_t leading = 0;
  while (normal[leading] == '/' && normal[leading + 1]) leading++;
  memmove(normal, normal + leading, strlen(normal + leading) + 1);

  int32_t result = driveCall(drive, &DriveOps::makeDirectory, 1, "");
  const char* driveEnd = strstr(normal, "://");
  char* scan = driveEnd ? const_cast<char*>(driveEnd) + 3 : normal + (normal[0] ? 1 : 0);
  for (; *scan; scan++) {
    if (*scan != '/') continue;
    *scan = 0;
    result = driveCall(drive, &DriveOps::makeDirectory, 1, (const char*)normal);
    *scan = '/';
  }
  result = driveCall(drive, &DriveOps::makeDirectory, 1, (const char*)normal);
  errorResume();
  return result;
}

int driveCopyToRam(const char* path) {
  PathBuffer romBuffer;
  PathBuffer ramBuffer;
  PathBuffer partBuffer;
  if (!romBuffer || !ramBuffer || !partBuffer) return 1;
  char* const romPath = romBuffer.text();
  char* const ramPath = ramBuffer.text();
  char* const partPath = partBuffer.text();
  errorSuspend();
  // Host paths on the raw drive: "ram://" before a drive-less name of up to
  // 127 characters would pass the length limit of application paths.
  // The copy is made under a name of its own beside the target and renamed
  // into place when whole: a copy cut short (the host killed, the disk full)
  // must never stand under the file's name, where it would hide the ROM
  // file from then on.
  static const char partSuffix[] = ".part";
  if (pathResolveHost(romPath, path, DRIVE_ROM, FILE_HOST_PATH_SIZE, DEV_FILE) ||
      pathResolveHost(ramPath, path, DRIVE_RAM, FILE_HOST_PATH_SIZE, DEV_FILE) ||
      strlen(ramPath) + sizeof partSuffix > FILE_HOST_PATH_SIZE) {
    errorResume();
    return 1;
  }
  strcpy(partPath, ramPath);
  strcat(partPath, partSuffix);
  // The source first: a copy that cannot start leaves nothing behind.
  ruqFile* source = fileOpen(romPath, "rb", 1);
  ruqFile* target = source ? fileOpen(partPath, "wb", 1) : nullptr;
  if (!source || !target) {
    if (source) ruqFileClose(source);
    errorResume();
    return 1;
  }
  const int32_t size = ruqFileGetSize(source);
  int64_t copied = 0;
  bool failed = false;
  uint8_t piece[256];
  for (;;) {
    const uint32_t got = ruqFileRead(piece, 1, sizeof piece, source);
    if (got > 0 && ruqFileWrite(piece, 1, got, target) != got) {
      failed = true;
      break;
    }
    copied += got;
    if (got < sizeof piece) break;
  }
  ruqFileClose(source);
  if (ruqFileClose(target) != 0) failed = true;
  Drive* raw = driveRaw();
  int result = !failed && copied == size ? 0 : 1;
  if (result == 0) result = driveCall(raw, &DriveOps::rename, 1, (const char*)partPath, (const char*)ramPath);
  if (result != 0) driveCall(raw, &DriveOps::remove, 1, (const char*)partPath);
  errorResume();
  return result;
}

// ---- The File device.

int fileStart() {
  stateOnceInit(ONCE_FILE, &fileState, sizeof fileState);
  driveRegister(&hostFolderOps, 0, DRIVE_RAW);
  return 0;
}

void fileRemoveCallbacks() {
  if (deviceEnabled(SW_CALLBACKS)) callbacksRemoveOwner(DEV_FILE, nullptr);
  appFileSystemsClear();
}

void fileStop() {
  fileRemoveCallbacks();
  fileCloseAll();
  fileState.fileCounter = 0;
  fileListsCloseAll();
  fileState.listCounter = 0;
  stateOnceClear(ONCE_FILE);
}

const Device fileDevice = {
    .name = "File",
    .switchBit = SW_FILE,
    .onFailure = StartFailure::Required,
    .start = fileStart,
    .stop = fileStop,
};
