// Where the configuration of a module comes from: the texts handed over by
// the previous module, a configuration embedded in a module file, or the
// ".yve" files of the data folder.
#include <string.h>

#include "config/config.h"
#include "config/reader.h"
#include "core/device_info.h"
#include "core/error.h"
#include "diag/message.h"
#include "memory/internal.h"
#include "startup/run.h"

namespace {

constexpr uint32_t kModuleMagic = 0x4D515552;  // "RUQM"
constexpr uint32_t kPrefixSize = 512;
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kConfigOffsetField = 0x2C;
constexpr uint32_t kConfigSizeField = 0x30;

const char kTwoEmbedded[] =
    "Multiple config settings found - embedded in multiple ruq files\n"
    "Remove config settings from one or more ruq files";
const char kEmbeddedAndFile[] =
    "Multiple config settings found - embedded in ruq file and in YVE file(s)\n"
    "Delete YVE files or remove config settings from ruq file";

uint32_t readLittle32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

// Parses one text with the device's facts for its conditions, then closes it.
void parseAndClose(ConfigFile* file, const char* label) {
  char osName[32] = "", deviceClass[32] = "";
  errorSuspend();
  strncat(osName, ruqDeviceGetString(0), sizeof osName - 1);
  strncat(deviceClass, ruqDeviceGetString(1), sizeof deviceClass - 1);
  uint32_t deviceId = uint32_t(ruqDeviceGetInt(2));
  errorResume();
  configParseStream(file, osName, deviceClass, deviceId, label);
  configFileClose(file);
}

void parseText(const char* text, const char* label) {
  if (!text) return;
  if (ConfigFile* file = configFileOpenMemory(text, uint32_t(strlen(text)))) {
    parseAndClose(file, label);
  }
}

// Decompresses a module's leading bytes into `output` in one call.
// Stored modules only for now: the bytes pass through unchanged, so a
// compressed module shows no module magic and counts as carrying no
// configuration. The compression streams take this over (automatic format
// detection over `input`, one read of `outputSize` bytes).
int decompressPrefix(const uint8_t* input, uint32_t inputSize, uint8_t* output,
                     uint32_t outputSize) {
  if (inputSize == 0 || outputSize == 0) return 1;
  memcpy(output, input, inputSize < outputSize ? inputSize : outputSize);
  return 0;
}

// 0 when the module file carried a configuration, which has been parsed.
int configReadEmbedded(const char* name) {
  int result = 1;
  uint8_t* prefix = static_cast<uint8_t*>(internalMalloc(kPrefixSize));
  uint8_t* text = nullptr;
  ConfigFile* file = configFileOpen(name);
  uint8_t header[kHeaderSize] = {};
  uint32_t configOffset = 0, configSize = 0, wanted = 0, got = 0;
  uint64_t prefixSize = 0, textSize = 0;
  int64_t fileSize = 0;

  if (!prefix || !file || configFileRead(prefix, kPrefixSize, 1, file) != 1) goto done;
  if (decompressPrefix(prefix, kPrefixSize, header, kHeaderSize) != 0) goto done;
  if (readLittle32(header) != kModuleMagic) goto done;
  configOffset = readLittle32(header + kConfigOffsetField);
  configSize = readLittle32(header + kConfigSizeField);
  if (configSize == 0) goto done;

  // The sizes come from the file: sums that do not fit in 32 bits would wrap
  // into short buffers.
  prefixSize = uint64_t(kPrefixSize) + configSize;
  textSize = uint64_t(configOffset) + configSize;
  if (prefixSize > UINT32_MAX || textSize > UINT32_MAX || textSize > SIZE_MAX) goto done;
  // No more is read than the file holds.
  wanted = configSize;
  fileSize = configFileSize(file);
  if (fileSize >= 0 && uint64_t(fileSize) < prefixSize) {
    wanted = fileSize > int64_t(kPrefixSize) ? uint32_t(fileSize - kPrefixSize) : 0;
  }
  if (wanted == 0) goto done;
  {
    void* grown = internalRealloc(prefix, size_t(kPrefixSize) + wanted);
    if (!grown) goto done;
    prefix = static_cast<uint8_t*>(grown);
  }
  got = configFileRead(prefix + kPrefixSize, 1, wanted, file);
  if (got == 0) goto done;

  text = static_cast<uint8_t*>(internalMalloc(size_t(textSize)));
  if (!text) goto done;
  memset(text, 0, size_t(textSize));
  // Only the bytes that were read are decompressed.
  if (decompressPrefix(prefix, kPrefixSize + got, text, uint32_t(textSize)) != 0) goto done;

  if (ConfigFile* embedded = configFileOpenMemory(text + configOffset, configSize)) {
    parseAndClose(embedded, "embedded yve file");
    result = 0;
  }

done:
  configFileClose(file);
  internalFree(text);
  internalFree(prefix);
  return result;
}

bool anyConfigurationFile() {
  return configFileExists("app.yve") || configFileExists("game.yve") ||
         configFileExists("ruq.yve");
}

// 0 one module file carried a configuration (parsed), 1 none, 2 a conflict.
int scanEmbedded() {
  ConfigDirectory* directory = configDirectoryOpen();
  if (!directory) return 1;
  bool found = false;
  char name[CONFIG_NAME_SIZE];
  while (configDirectoryNext(directory, name) == 0) {
    for (char* p = name; *p; p++) {
      if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    }
    if (!strstr(name, ".ruq") || configReadEmbedded(name) != 0) continue;
    if (found) {
      errorMessage("%s", kTwoEmbedded);
      configDirectoryClose(directory);
      return 2;
    }
    found = true;
  }
  configDirectoryClose(directory);
  if (!found) return 1;
  if (anyConfigurationFile()) {
    errorMessage("%s", kEmbeddedAndFile);
    return 2;
  }
  return 0;
}

}  // namespace

int configReadSources(const char* prependText, const char* appendText) {
  if (memoryInsufficientPending()) return 2;
  parseText(prependText, "prepend");

  int embedded = scanEmbedded();
  if (embedded == 2) return 2;
  int result = 0;
  if (embedded != 0) {
    if (ConfigFile* file = configFileOpen("ruq.yve")) {
      parseAndClose(file, "ruq.yve");
    } else {
      errorMessage("%s", "could not find ruq.yve, either embedded or as an external file");
      result = 1;
    }
    if (ConfigFile* file = configFileOpen("app.yve")) {
      if (configFileExists("game.yve")) errorMessage("%s", "app.yve and game.yve both found on device.");
      parseAndClose(file, "app.yve");
    } else if (ConfigFile* game = configFileOpen("game.yve")) {
      parseAndClose(game, "game.yve");
    } else {
      result = 1;
    }
  }

  parseText(appendText, "append");
  return result;
}

// The texts the previous module handed over travel with the head of the run
// queue, the module about to run.
int configReadAll() {
  const RunRequest* next = loader.queueCount > 0 ? &loader.queue[0] : nullptr;
  return configReadSources(next ? next->prependConfig : nullptr,
                           next ? next->appendConfig : nullptr);
}
