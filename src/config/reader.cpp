// The configuration reader's files through the File device: data-folder
// names are drive-less paths, so they are read from the RAM drive or else the
// ROM drive, with names matched without regard to case. Every call is a
// host-internal use of the File API, bracketed so that the application's
// error state stays as it was.
#include "config/reader.h"

#include <ruq/file.h>

#include "core/error.h"

// The reader's handles are the File device's own.
struct ConfigFile;
struct ConfigDirectory;

namespace {

struct Suspended {
  Suspended() { errorSuspend(); }
  ~Suspended() { errorResume(); }
};

ruqFile* fileOf(ConfigFile* file) { return reinterpret_cast<ruqFile*>(file); }
ConfigFile* configFileOf(ruqFile* file) { return reinterpret_cast<ConfigFile*>(file); }
ruqFileList* listOf(ConfigDirectory* directory) { return reinterpret_cast<ruqFileList*>(directory); }

}  // namespace

ConfigFile* configFileOpen(const char* name) {
  if (!name || !*name) return nullptr;
  Suspended suspended;
  return configFileOf(ruqFileOpen(name, "rb"));
}

ConfigFile* configFileOpenMemory(const void* bytes, uint32_t size) {
  if (!bytes) return nullptr;
  Suspended suspended;
  return configFileOf(ruqFileOpenFromMemory(const_cast<void*>(bytes), size));
}

int configFileGetChar(ConfigFile* file) {
  if (!file) return -1;
  Suspended suspended;
  return ruqFileGetChar(fileOf(file));
}

uint32_t configFileRead(void* buffer, uint32_t elementSize, uint32_t count, ConfigFile* file) {
  if (!file || !buffer || elementSize == 0) return 0;
  Suspended suspended;
  return ruqFileRead(buffer, elementSize, count, fileOf(file));
}

int64_t configFileSize(ConfigFile* file) {
  if (!file) return -1;
  Suspended suspended;
  return ruqFileGetSize(fileOf(file));
}

void configFileClose(ConfigFile* file) {
  if (!file) return;
  Suspended suspended;
  ruqFileClose(fileOf(file));
}

int configFileExists(const char* name) {
  if (!name || !*name) return 0;
  Suspended suspended;
  return ruqFileCheckExists(name);
}

ConfigDirectory* configDirectoryOpen() {
  Suspended suspended;
  return reinterpret_cast<ConfigDirectory*>(ruqFileListDirectory("."));
}

int configDirectoryNext(ConfigDirectory* directory, char name[CONFIG_NAME_SIZE]) {
  if (!directory) return 1;
  Suspended suspended;
  return ruqFileListNext(listOf(directory), name, CONFIG_NAME_SIZE) == 0 ? 0 : 1;
}

void configDirectoryClose(ConfigDirectory* directory) {
  if (!directory) return;
  Suspended suspended;
  ruqFileListClose(listOf(directory));
}
