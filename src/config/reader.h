// How the configuration reader reaches files: whole files by name relative to
// the data folder, texts in memory, and the names of the data folder's root.
// Names match without regard to case, as they do on the file layer's drives.
//
// Each call maps one to one onto a File API call (open "rb", open from
// memory, get char, read, size, close, exists, list directory / next / close)
// made inside errorSuspend / errorResume; the File device must be started.
#pragma once

#include <stdint.h>

struct ConfigFile;
struct ConfigDirectory;

constexpr int CONFIG_NAME_SIZE = 128;

ConfigFile* configFileOpen(const char* name);
// The bytes are not copied: they must outlive the file.
ConfigFile* configFileOpenMemory(const void* bytes, uint32_t size);
// The next byte 0 to 255, or -1 at the end.
int configFileGetChar(ConfigFile* file);
// Whole elements read.
uint32_t configFileRead(void* buffer, uint32_t elementSize, uint32_t count, ConfigFile* file);
// Bytes in the file, or -1.
int64_t configFileSize(ConfigFile* file);
void configFileClose(ConfigFile* file);
int configFileExists(const char* name);

// The root of the data folder ("."); null when it cannot be read.
ConfigDirectory* configDirectoryOpen();
// 0 with the next name (at most 127 characters) in `name`, 1 at the end.
int configDirectoryNext(ConfigDirectory* directory, char name[CONFIG_NAME_SIZE]);
void configDirectoryClose(ConfigDirectory* directory);
