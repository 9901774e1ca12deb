// Stand-in for the File device's operations (see reader.h): plain stdio and
// directory calls on the current directory, which is the data folder.
#include "config/reader.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "memory/internal.h"

struct ConfigFile {
  FILE* stream;           // a file, or null for a text in memory
  const uint8_t* bytes;
  uint32_t size;
  uint32_t position;
};

struct ConfigDirectory {
  DIR* handle;
};

namespace {

// The name as the directory spells it when only the case differs, as the
// drives of the file layer match names.
bool findSpelling(const char* name, char* spelled, size_t size) {
  DIR* directory = opendir(".");
  if (!directory) return false;
  bool found = false;
  while (dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, name) == 0 && strlen(entry->d_name) < size) {
      strcpy(spelled, entry->d_name);
      found = true;
      break;
    }
  }
  closedir(directory);
  return found;
}

// Only regular files: a folder that happens to carry a configuration name is
// not a configuration.
FILE* openRegular(const char* name) {
  FILE* stream = fopen(name, "rb");
  if (!stream) return nullptr;
  struct stat status;
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

FILE* openByName(const char* name) {
  if (!name || !*name || strchr(name, '/')) return nullptr;
  if (FILE* stream = openRegular(name)) return stream;
  char spelled[CONFIG_NAME_SIZE];
  if (!findSpelling(name, spelled, sizeof spelled)) return nullptr;
  return openRegular(spelled);
}

ConfigFile* newFile() {
  auto* file = static_cast<ConfigFile*>(internalMalloc(sizeof(ConfigFile)));
  if (file) memset(file, 0, sizeof *file);
  return file;
}

}  // namespace

ConfigFile* configFileOpen(const char* name) {
  FILE* stream = openByName(name);
  if (!stream) return nullptr;
  ConfigFile* file = newFile();
  if (!file) {
    fclose(stream);
    return nullptr;
  }
  file->stream = stream;
  return file;
}

ConfigFile* configFileOpenMemory(const void* bytes, uint32_t size) {
  if (!bytes) return nullptr;
  ConfigFile* file = newFile();
  if (!file) return nullptr;
  file->bytes = static_cast<const uint8_t*>(bytes);
  file->size = size;
  return file;
}

int configFileGetChar(ConfigFile* file) {
  if (!file) return -1;
  if (file->stream) return getc(file->stream);
  if (file->position >= file->size) return -1;
  return file->bytes[file->position++];
}

uint32_t configFileRead(void* buffer, uint32_t elementSize, uint32_t count, ConfigFile* file) {
  if (!file || !buffer || elementSize == 0) return 0;
  if (file->stream) return uint32_t(fread(buffer, elementSize, count, file->stream));
  uint32_t whole = (file->size - file->position) / elementSize;
  if (whole > count) whole = count;
  memcpy(buffer, file->bytes + file->position, size_t(whole) * elementSize);
  file->position += whole * elementSize;
  return whole;
}

int64_t configFileSize(ConfigFile* file) {
  if (!file) return -1;
  if (!file->stream) return file->size;
  long here = ftell(file->stream);
  if (here < 0 || fseek(file->stream, 0, SEEK_END) != 0) return -1;
  long end = ftell(file->stream);
  fseek(file->stream, here, SEEK_SET);
  return end;
}

void configFileClose(ConfigFile* file) {
  if (!file) return;
  if (file->stream) fclose(file->stream);
  internalFree(file);
}

int configFileExists(const char* name) {
  FILE* stream = openByName(name);
  if (!stream) return 0;
  fclose(stream);
  return 1;
}

ConfigDirectory* configDirectoryOpen() {
  DIR* handle = opendir(".");
  if (!handle) return nullptr;
  auto* directory = static_cast<ConfigDirectory*>(internalMalloc(sizeof(ConfigDirectory)));
  if (!directory) {
    closedir(handle);
    return nullptr;
  }
  directory->handle = handle;
  return directory;
}

int configDirectoryNext(ConfigDirectory* directory, char name[CONFIG_NAME_SIZE]) {
  if (!directory) return 1;
  dirent* entry = readdir(directory->handle);
  if (!entry) return 1;
  snprintf(name, CONFIG_NAME_SIZE, "%s", entry->d_name);
  return 0;
}

void configDirectoryClose(ConfigDirectory* directory) {
  if (!directory) return;
  closedir(directory->handle);
  internalFree(directory);
}
