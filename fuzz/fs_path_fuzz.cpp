// Application paths against real scratch drive folders: every host path the
// file layer resolves for a named or drive-less path lies inside the folder
// of its drive, or the path is refused. Only "raw://" paths are host paths.
//
// Input: one byte of switches, then (when switch 1 is set) an application
// subfolder up to the first 0x01 byte, then the path. NUL bytes become '.'.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/device.h"
#include "core/error.h"
#include "fs/fs.h"
#include "fs/internal.h"

namespace {

std::string scratch;
std::string folders[6];  // by drive number; empty when the drive has none

void removeTree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void removeScratch() { removeTree(scratch); }

void makeDirectory(const std::string& path) { mkdir(path.c_str(), 0700); }

// Writes of drive-less names create their directories in the RAM folder;
// emptied now and then, it keeps the case matching's scans short.
void resetRam() {
  removeTree(folders[1]);
  makeDirectory(folders[1]);
  makeDirectory(folders[1] + "/Game");
  makeDirectory(folders[1] + "/Game/Saves");
}

void makeFile(const std::string& path) {
  if (FILE* file = fopen(path.c_str(), "wb")) fclose(file);
}

[[noreturn]] void fail(const char* what, const char* path, const char* out) {
  fprintf(stderr, "%s\n  path: \"%s\"\n  host: \"%s\"\n", what, path, out);
  abort();
}

// Inside `folder`: the folder itself, or below it with no ".." component.
bool inside(const char* out, const std::string& folder) {
  if (strncmp(out, folder.c_str(), folder.size()) != 0) return false;
  const char* rest = out + folder.size();
  if (*rest != 0 && *rest != '/') return false;
  for (const char* at = rest; (at = strstr(at, "/..")) != nullptr; at += 3) {
    if (at[3] == 0 || at[3] == '/') return false;
  }
  return true;
}

bool insideAnyDrive(const char* out) {
  for (const std::string& folder : folders) {
    if (!folder.empty() && inside(out, folder)) return true;
  }
  return false;
}

void checkPath(const char* path) {
  char out[FILE_HOST_PATH_SIZE];
  for (int number : {0, 1, 2, 4, 5}) {
    ruqFileGetError();
    out[0] = 0;
    const int result = pathResolveHost(out, path, number, sizeof out, DEV_FILE);
    const int32_t error = ruqFileGetError();
    if (result == 0) {
      if (folders[number].empty()) fail("resolved on a drive without folder", path, out);
      if (!inside(out, folders[number])) fail("resolved outside its drive's folder", path, out);
    } else if (error != ERR_FILE_PATH && error != ERR_FILE_DRIVE && error != ERR_PARAM) {
      fail("refused with an unexpected error", path, out);
    }
  }

  // Through the drive search and the drive operations, as the loader and
  // the media players use them.
  const bool raw = strncasecmp(path, "raw://", 6) == 0;
  for (int32_t mode : {9, 20}) {
    out[0] = 0;
    if (driveHostPath(out, path, mode, sizeof out, DEV_FILE) == 0 && !raw && !insideAnyDrive(out)) {
      fail("host path outside every drive folder", path, out);
    }
  }
  ruqFileCheckExists(path);
  ruqFileGetFileInt(path, RUQ_FILE_IS_DIRECTORY);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zvfuzz-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  scratch = pattern;
  atexit(removeScratch);
  folders[0] = scratch + "/rom";
  folders[1] = scratch + "/ram";
  folders[4] = scratch + "/sd";
  for (int number : {0, 1, 4}) makeDirectory(folders[number]);
  // Look-alikes beside and above the folders, for the case matching to be
  // tempted by.
  makeDirectory(scratch + "/ROM");
  makeFile(scratch + "/ROM/secret");
  makeFile(scratch + "/secret");
  makeDirectory(folders[0] + "/Data");
  makeFile(folders[0] + "/Data/Level.bin");
  resetRam();

  if (devicesStart(SW_ERROR | SW_FILE) != 0) abort();
  driveSetRoot("rom://", folders[0].c_str());
  driveSetRoot("ram://", folders[1].c_str());
  if (driveSetExtra(0, "sd://", folders[4].c_str()) != 0) abort();
  errorEnableForApp();

  const char* seeds[] = {"../secret", "rom://../secret", "rom://..", "ram://../", "ram://./..",
                         "a/../../secret", "x://a/y://../../../secret", "RAM:\\\\..\\secret", "c:/../secret",
                         "rom://Data/../../ROM/secret", "sd://../secret", "/../../secret", "ram://a/...b"};
  for (const char* seed : seeds) checkPath(seed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4300) return 0;
  static unsigned inputs = 0;
  if (++inputs % 256 == 0) resetRam();
  const uint8_t switches = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char& c : text) {
    if (c == 0) c = '.';
  }
  std::string appFolder;
  if (switches & 1) {
    const size_t end = text.find('\x01');
    appFolder = text.substr(0, end);
    text = end == std::string::npos ? "" : text.substr(end + 1);
  }
  fileSetAppFolder(appFolder.c_str());
  checkPath(text.c_str());
  return 0;
}
