// Where the configuration of a module comes from: the texts handed over by
// the previous module, a configuration embedded in a module file, or the
// ".yve" files of the data folder.
#include <string.h>

#include "config/config.h"
#include "config/reader.h"
#include "core/device_info.h"
#include "core/error.h"
#include "compression/stream.h"
#include "diag/message.h"
#include "memory/internal.h"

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

// Decompresses a module's leading bytes into `output` in one call, whatever
// the module's format (stored, zlib, gzip or LZMA).
int decompressHeader(const uint8_t* input, uint32_t inputSize, uint8_t* output,
                     uint32_t outputSize) {
  void* decompressed = output;
  int32_t length = int32_t(outputSize);
  errorSuspend();
  int32_t result = decompressBuffer(input, int32_t(inputSize), &decompressed, &length,
                                    RUQ_COMPRESSION_DETECT);
  errorResume();
  return result;
}

// The text at `offset` of the decompressed prefix, `size` bytes long or
// shorter where the prefix ends first. The buffer grows only as decompressed
// bytes arrive: a header may claim far more than the file holds, and the zero
// fill beyond the data would be nothing but empty lines. 0, or 1 when the
// prefix cannot be decompressed.
int decompressText(const uint8_t* prefix, uint32_t prefixSize, uint32_t offset, uint32_t size,
                   uint8_t** text, uint32_t* length) {
  constexpr uint32_t kPiece = 4096;
  MemorySource source = {prefix, prefixSize};
  *text = nullptr;
  *length = 0;
  errorSuspend();
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, memorySourceRead, &source);
  if (!stream) {
    errorResume();
    return 1;
  }
  uint8_t skipped[kPiece];
  uint32_t position = 0, capacity = 0;
  while (*length < size) {
    uint8_t* into = skipped;
    uint32_t wanted = 0;
    if (position < offset) {
      wanted = offset - position < kPiece ? offset - position : kPiece;
    } else {
      wanted = size - *length < kPiece ? size - *length : kPiece;
      if (*length + wanted > capacity) {
        uint64_t grown = uint64_t(capacity) * 2 < *length + wanted ? *length + wanted
                                                                   : uint64_t(capacity) * 2;
        if (grown > size) grown = size;
        void* bigger = internalRealloc(*text, size_t(grown));
        if (!bigger) break;
        *text = static_cast<uint8_t*>(bigger);
        capacity = uint32_t(grown);
      }
      into = *text + *length;
    }
    // The end of the prefix (or data that cannot be decoded past it) ends
    // the text.
    int32_t count = int32_t(wanted);
    if (streamRead(stream, into, &count) != 0 || count <= 0) break;
    if (position < offset) {
      position += uint32_t(count);
    } else {
      *length += uint32_t(count);
    }
  }
  streamClose(stream);
  errorResume();
  return 0;
}

// 0 when the module file carried a configuration, which has been parsed.
int configReadEmbedded(const char* name) {
  int result = 1;
  uint8_t* prefix = static_cast<uint8_t*>(internalMalloc(kPrefixSize));
  uint8_t* text = nullptr;
  uint32_t textLength = 0;
  ConfigFile* file = configFileOpen(name);
  uint8_t header[kHeaderSize] = {};
  uint32_t configOffset = 0, configSize = 0, wanted = 0, got = 0;
  uint64_t prefixSize = 0;
  int64_t fileSize = 0;

  if (!prefix || !file || configFileRead(prefix, kPrefixSize, 1, file) != 1) goto done;
  if (decompressHeader(prefix, kPrefixSize, header, kHeaderSize) != 0) goto done;
  if (readLittle32(header) != kModuleMagic) goto done;
  configOffset = readLittle32(header + kConfigOffsetField);
  configSize = readLittle32(header + kConfigSizeField);
  if (configSize == 0) goto done;

  // The sizes come from the file. Sums beyond 32 bits would wrap into short
  // buffers in a 32-bit host: such a header describes no text.
  prefixSize = uint64_t(kPrefixSize) + configSize;
  if (prefixSize > INT32_MAX || uint64_t(configOffset) + configSize > UINT32_MAX) goto done;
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

  // Only the bytes that were read are decompressed.
  if (decompressText(prefix, kPrefixSize + got, configOffset, configSize, &text, &textLength) != 0)
    goto done;
  if (ConfigFile* embedded = configFileOpenMemory(text ? text : prefix, textLength)) {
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

// Said once a process: it is the same for every module of the run, and a
// later module's would be a message box over the game.
bool noRuqYveSaid;

}  // namespace

void configSourcesNoticeReset() { noRuqYveSaid = false; }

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
      if (!noRuqYveSaid) {
        noRuqYveSaid = true;
        errorMessage("%s",
                     "could not find ruq.yve, either embedded or as an external file: the host's own settings "
                     "([RUQ]) keep their defaults. To set them, build them into the module (CONFIG) or put a "
                     "ruq.yve beside it.");
      }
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
