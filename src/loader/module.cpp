#include "loader/module.h"

#include <stdlib.h>
#include <string.h>

#include <ruq/compression.h>

#include "compression/stream.h"
#include "config/config.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/state.h"
#include "core/thunk.h"
#include "core/yield.h"
#include "diag/format.h"
#include "diag/message.h"
#include "display/surface.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "loader/link.h"
#include "loader/records.h"
#include "loader/run_queue.h"
#include "loader/where.h"
#include "memory/internal.h"
#include "memory/memory.h"

namespace {

constexpr uintptr_t PAGE_SIZE_BYTES = 4096;

uintptr_t pageDown(uintptr_t address) { return address & ~(PAGE_SIZE_BYTES - 1); }
uintptr_t pageUp(uintptr_t address) { return (address + PAGE_SIZE_BYTES - 1) & ~(PAGE_SIZE_BYTES - 1); }

// A failed step has reported its message already (or, for a read, the
// caller does), so the steps only say whether they failed.
enum Step { STEP_OK = 0, STEP_FAILED = 1, STEP_READ_FAILED = 2 };

Step incorrectData() { return Step(moduleIncorrectData()); }

// The loader's own uses of the interface leave the application's error
// state alone.
int32_t deviceInt(int32_t property) {
  errorSuspend();
  int32_t value = ruqDeviceGetInt(property);
  errorResume();
  return value;
}

void fileCloseQuietly(ruqFile* file) {
  errorSuspend();
  ruqFileClose(file);
  errorResume();
}

// Reads the stream to its own end: 0 when it ended cleanly with its checksum
// matching, else the stream's error code.
int32_t streamFinishQuietly(void* stream) {
  errorSuspend();
  int32_t code = streamFinish(static_cast<ruqCompressionStream*>(stream));
  errorResume();
  return code;
}

// Bytes the progress figure counts: header, section table, file image and
// trailing block 1, summed in 64 bits (32-bit sums of damaged headers wrap,
// down to a total of 0). The sizes come from the header bytes as read, so
// that the header's own piece already counts against them.
uint64_t progressTotal(const ModuleDescriptor* module) {
  const ModuleHeader header = moduleHeaderParse(module->headerBytes);
  uint64_t trailing = header.trailing1Size == TRAILING_ABSENT ? 0 : header.trailing1Size;
  return MODULE_HEADER_SIZE + uint64_t(header.sectionTableSize) + header.fileImageSize + trailing;
}

int32_t progressPercent(const ModuleDescriptor* module) {
  uint64_t total = progressTotal(module);
  uint64_t percent = (uint64_t(module->bytesRead) * 100 / total) * 70 / 100;
  // Padding, the configuration text and trailing block 2 are read but not
  // counted; the figure stops at 70, where loading ends.
  return percent > 70 ? 70 : int32_t(percent);
}

Step readInto(ModuleDescriptor* module, void* buffer, uint32_t count) {
  return moduleRead(module, buffer, count) == 0 ? STEP_OK : STEP_READ_FAILED;
}

Step discard(ModuleDescriptor* module, uint32_t count) {
  static uint8_t scratch[MODULE_PIECE_SIZE];
  while (count > 0) {
    uint32_t piece = count < MODULE_PIECE_SIZE ? count : MODULE_PIECE_SIZE;
    if (moduleRead(module, scratch, piece) != 0) return STEP_READ_FAILED;
    count -= piece;
  }
  return STEP_OK;
}

void reportWarnings(uint32_t warnings, const CompatibilityFacts& facts) {
  const ModuleVersion& version = facts.version;
  if (warnings & (WARN_MAJOR_DIFFERENT | WARN_MINOR_GREATER))
    errorMessage(
        "Game RUQ version %d.%d.%d is incompatible with loader RUQ version %d.%d.%d\n(%s)\n"
        "There may be unexpected behaviour\n",
        int(version.major), int(version.minor), int(version.revision), int(HOST_VERSION_MAJOR),
        int(HOST_VERSION_MINOR), int(HOST_VERSION_REVISION),
        warnings & WARN_MAJOR_DIFFERENT ? "Major versions are different"
                                        : "Game minor version number is greater");
  if (warnings & WARN_ARCH_UNKNOWN)
    errorMessage("Unknown processor architecture %d in game binary", int(facts.moduleArchitecture));
  if (warnings & WARN_ARCH_INCOMPATIBLE) {
    int32_t device = facts.deviceArchitecture == -1 ? 0 : facts.deviceArchitecture;
    errorMessage(
        "Architecture %s used by this application is not compatible with this device's "
        "architecture(%s). This application is likely to crash.",
        architectureName(facts.moduleArchitecture), architectureName(device));
  }
  if (warnings & WARN_NO_FPU)
    errorMessage(
        "This application was build to run on devices with floating point units.  This "
        "application is likely to crash");
}

Step checkVersion(ModuleDescriptor* module) {
  ModuleHeader& header = module->header;
  ModuleVersion version = moduleVersionDecode(header.version);
  core.moduleMajor = core.moduleMinor = core.moduleArchitecture = core.moduleNeedsFpu = 0;
  if (version.newFormat) {
    core.moduleMajor = uint8_t(version.major);
    core.moduleMinor = uint8_t(version.minor);
    core.moduleArchitecture = header.architecture;
    core.moduleNeedsFpu = header.needsFpu;
    CompatibilityFacts facts = {
        .version = version,
        .moduleArchitecture = header.architecture,
        .needsFpu = header.needsFpu,
        .versionCheckWaived = configGetRuqBool("PermitNewerGameVersion", 0) != 0 ||
                              fileExists("ignore_version_mismatch") != 0,
        .deviceArchitecture = deviceInt(RUQ_DEVICE_PROP_ARCH),
        .deviceFpu = deviceInt(RUQ_DEVICE_PROP_FPU),
    };
    reportWarnings(compatibilityWarnings(facts), facts);
    return STEP_OK;
  }
  if (version.major == OLD_VERSION_MAJOR && version.minor <= OLD_VERSION_LAST_MINOR) {
    // Before 1.5 the header's link base was not written; such modules were
    // always linked at 0x8000.
    if (version.minor != OLD_VERSION_LAST_MINOR) header.linkBase = OLD_FORMAT_LINK_BASE;
    return STEP_OK;
  }
  errorMessageAndBreak(
      "Application built for RUQ version %d.%d, which is not compatible with current version %d.%d",
      int(version.major), int(version.minor), int(OLD_VERSION_MAJOR), int(OLD_VERSION_LAST_MINOR));
  core.moduleMajor = uint8_t(version.major);
  core.moduleMinor = uint8_t(version.minor);
  return STEP_FAILED;
}

// The report for a stream that failed or whose end did not check: damaged
// data says so; data cut short is the plain read failure.
Step streamFailure(const ModuleDescriptor* module, int32_t code) {
  if (code != RUQ_COMPRESSION_ERR_FORMAT) return STEP_READ_FAILED;
  errorMessageAndBreak(
      "%s\n%s: the module's compressed data is damaged: it does not decompress, or its checksum "
      "does not match. Build the module again, or copy it again.",
      MODULE_INCORRECT_DATA, module->path);
  return STEP_FAILED;
}

Step readExtension(ModuleDescriptor* module) {
  if (versionOrder(core.moduleMajor, core.moduleMinor) < EXTENSION_FIRST_VERSION) return STEP_OK;
  uint8_t bytes[4];
  if (readInto(module, bytes, 4) != STEP_OK) return STEP_READ_FAILED;
  uint32_t length = readLe32(bytes);
  if (length > 4) {
    uint32_t codeBytes = length - 4 < 4 ? length - 4 : 4;
    uint8_t code[4] = {};
    if (readInto(module, code, codeBytes) != STEP_OK) return STEP_READ_FAILED;
    module->codeSize = readLe32(code);
  }
  module->extensionLength = length > 8 ? 8 : length;
  return STEP_OK;
}

// Bytes of the image that go into the executable block.
uint32_t codeBytes(const ModuleDescriptor* module) {
  return module->codeSize ? module->codeSize : module->header.imageSize;
}

// The import entries are instructions and words that are written and
// executed in place: they start on the first 4-byte boundary after the code,
// whatever its size (an odd size would fault on the first entry written).
uint32_t importAreaOffset(const ModuleDescriptor* module) {
  return (codeBytes(module) + 3u) & ~3u;
}

// The entry point is called as code: it must lie inside the code, on a 4-byte
// boundary for ARM code, or with bit 0 set for Thumb code (2-byte
// instructions), else the host would jump into data, the import entries or
// outside the module.
Step checkEntry(const ModuleDescriptor* module) {
  uint32_t entry = module->header.entryOffset;
  uint32_t code = codeBytes(module);
  bool thumb = (entry & 1) != 0;
  uint32_t start = entry & ~1u;
  if (start >= code) {
    errorMessageAndBreak(
        "%s\n%s: the entry point (offset 0x%X) lies outside the module's code (0x%X bytes). The "
        "file is damaged: build the module again, or copy it again.",
        MODULE_INCORRECT_DATA, module->path, unsigned(entry), unsigned(code));
    return STEP_FAILED;
  }
  if (!thumb && (start & 3) != 0) {
    errorMessageAndBreak(
        "%s\n%s: the entry point (offset 0x%X) is not on a 4-byte boundary, as ARM code must be "
        "(a Thumb entry has bit 0 set). The file is damaged: build the module again, or copy it "
        "again.",
        MODULE_INCORRECT_DATA, module->path, unsigned(entry));
    return STEP_FAILED;
  }
  return STEP_OK;
}

// The parts of the image as one range: offsets below the code size in the
// executable block, the rest in the data block.
struct ImagePart {
  uint8_t* start;
  uint32_t length;
};
void splitRange(const ModuleDescriptor* module, uint32_t from, uint32_t to, ImagePart parts[2]) {
  parts[0] = parts[1] = ImagePart{nullptr, 0};
  if (from >= to) return;
  uint32_t codeEnd = module->codeSize ? module->codeSize : module->header.imageSize;
  if (from < codeEnd) {
    uint32_t end = to < codeEnd ? to : codeEnd;
    parts[0] = ImagePart{module->image + from, end - from};
    from = end;
  }
  if (from < to) parts[1] = ImagePart{module->dataBlock + (from - codeEnd), to - from};
}

Step allocate(ModuleDescriptor* module) {
  const ModuleHeader& header = module->header;
  uint64_t areaOffset = (uint64_t(codeBytes(module)) + 3) & ~uint64_t(3);
  uint64_t blockSize = areaOffset + module->importAreaSize;
  // No image this large could be placed; the sum must not wrap either.
  if (blockSize > UINT32_MAX) return incorrectData();
  module->image = static_cast<uint8_t*>(codeAlloc(size_t(blockSize)));
  if (!module->image) return STEP_FAILED;
  module->allocationSize = uint32_t(blockSize);
  module->importEntries = module->image + areaOffset;
  if (module->codeSize) {
    uint32_t dataSize = header.imageSize - module->codeSize;
    module->dataBlock = static_cast<uint8_t*>(ruqMallocOS(dataSize ? dataSize : 1, 1));
    if (!module->dataBlock) return STEP_FAILED;
  }
  module->sectionBuffer =
      static_cast<uint8_t*>(ruqMallocOS(header.sectionTableSize ? header.sectionTableSize : 1, 1));
  if (!module->sectionBuffer) return STEP_FAILED;
  if (header.trailing1Size != 0 && header.trailing1Size != TRAILING_ABSENT) {
    module->trailing[0] = static_cast<uint8_t*>(ruqMallocOS(header.trailing1Size, 1));
    if (!module->trailing[0]) return STEP_FAILED;
  }
  if (header.trailing2Present && header.trailing2Size != 0) {
    module->trailing[1] = static_cast<uint8_t*>(ruqMallocOS(header.trailing2Size, 1));
    if (!module->trailing[1]) return STEP_FAILED;
  }
  return STEP_OK;
}

Step readBody(ModuleDescriptor* module) {
  const ModuleHeader& header = module->header;
  if (module->bytesRead < header.configOffset &&
      discard(module, header.configOffset - module->bytesRead) != STEP_OK)
    return STEP_READ_FAILED;
  if (discard(module, header.configSize) != STEP_OK) return STEP_READ_FAILED;
  if (readInto(module, module->sectionBuffer, header.sectionTableSize) != STEP_OK)
    return STEP_READ_FAILED;
  ImagePart parts[2];
  splitRange(module, 0, header.fileImageSize, parts);
  for (const ImagePart& part : parts)
    if (part.length && readInto(module, part.start, part.length) != STEP_OK) return STEP_READ_FAILED;
  if (module->trailing[0] && readInto(module, module->trailing[0], header.trailing1Size) != STEP_OK)
    return STEP_READ_FAILED;
  if (module->trailing[1] && readInto(module, module->trailing[1], header.trailing2Size) != STEP_OK)
    return STEP_READ_FAILED;
  return STEP_OK;
}

void zeroTail(ModuleDescriptor* module) {
  ImagePart parts[2];
  splitRange(module, module->header.fileImageSize, module->header.imageSize, parts);
  for (const ImagePart& part : parts)
    if (part.length) memset(part.start, 0, part.length);
}

void freeLoadBuffers(ModuleDescriptor* module) {
  free(module->sectionBuffer);
  free(module->trailing[0]);
  free(module->trailing[1]);
  module->sectionBuffer = nullptr;
  module->trailing[0] = module->trailing[1] = nullptr;
}

// Only a complete table is kept: the reports read it inside a signal
// handler, where every lookup must stay inside the block.
void keepFunctionNames(ModuleDescriptor* module) {
  if (!functionNamesValid(module->trailing[0], module->header.trailing1Size)) return;
  module->functionNames = module->trailing[0];
  module->functionNamesSize = module->header.trailing1Size;
  module->trailing[0] = nullptr;
}

Step loadSteps(ModuleDescriptor* module) {
  if (readInto(module, module->headerBytes, MODULE_HEADER_SIZE) != STEP_OK) return STEP_READ_FAILED;
  module->header = moduleHeaderParse(module->headerBytes);
  if (module->header.magic != MODULE_MAGIC) return incorrectData();

  if (Step step = checkVersion(module); step != STEP_OK) return step;
  if (Step step = readExtension(module); step != STEP_OK) return step;

  // Sizes that would place bytes outside the blocks sized from them.
  const ModuleHeader& header = module->header;
  if (module->codeSize > header.imageSize || header.fileImageSize > header.imageSize)
    return incorrectData();
  if (Step step = checkEntry(module); step != STEP_OK) return step;

  loader.lastImageSize = header.imageSize;
  int32_t architecture = deviceInt(RUQ_DEVICE_PROP_ARCH);
  module->deviceArchitecture = architecture;
  module->switching = stackSwitchEnabled() != 0;
  LinkMode mode = {deviceClassOf(architecture), module->switching};
  module->importEntrySize = importEntrySize(mode);
  module->importAreaSize = importAreaSize(mode);

  if (Step step = allocate(module); step != STEP_OK) return step;
  if (module->switching)
    dynamicEntryAreaSet(module->importEntries + EXPORT_COUNT * module->importEntrySize);

  if (Step step = readBody(module); step != STEP_OK) return step;
  // The stream runs on past the last block to its own end, where the
  // checksum is: data damaged in the middle often still decodes to the
  // stated sizes, and its code must not run.
  if (module->finish) {
    int32_t code = module->finish(module->readContext);
    if (code != 0) return streamFailure(module, code);
  }
  if (moduleLink(module) != 0) return STEP_FAILED;
  zeroTail(module);
  finishImage(module);
  keepFunctionNames(module);
  freeLoadBuffers(module);
  return STEP_OK;
}

int32_t streamReadFunction(void* buffer, int32_t count, void* stream) {
  int32_t delivered = count;
  errorSuspend();
  int result = streamRead(static_cast<ruqCompressionStream*>(stream), buffer, &delivered);
  errorResume();
  if (result != 0) return 0;
  return delivered;
}

int32_t fileCallback(ruqCompressionReadRequest* request, void* file) {
  if (request->count <= 0) return 0;
  errorSuspend();
  const uint32_t got =
      ruqFileRead(request->buffer, 1, uint32_t(request->count), static_cast<ruqFile*>(file));
  errorResume();
  return int32_t(got);
}

}  // namespace

int moduleRead(ModuleDescriptor* module, void* buffer, uint32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    uint32_t piece = count < MODULE_PIECE_SIZE ? count : MODULE_PIECE_SIZE;
    int32_t delivered = module->read(bytes, int32_t(piece), module->readContext);
    if (delivered < int32_t(piece)) return 1;
    module->bytesRead += piece;
    bytes += piece;
    count -= piece;
    if (LoadProgressHook hook = loader.loadProgress) hook(progressPercent(module));
    deviceYield(0);
    if (core.quitRequest != 0) {
      loader.loadAborted = 1;
      return 1;
    }
    surfaceRepaintIfAsked();
  }
  return 0;
}

ModuleDescriptor* moduleLoadFrom(const char* path, ModuleReadFunction read, void* context,
                                 ModuleFinishFunction finish) {
  auto* module = static_cast<ModuleDescriptor*>(loaderInternalAlloc(sizeof(ModuleDescriptor)));
  if (!module) return nullptr;
  memset(module, 0, sizeof *module);
  loader.underLoad = module;
  loader.loadAborted = 0;
  textCopy(module->path, path, MODULE_PATH_SIZE);
  module->read = read;
  module->finish = finish;
  module->readContext = context;

  Step step = loadSteps(module);
  // A read that failed inside damaged data is reported as damage.
  if (step == STEP_READ_FAILED && finish && loader.loadAborted == 0)
    step = streamFailure(module, finish(context));
  loader.underLoad = nullptr;
  if (step == STEP_OK) return module;
  if (step == STEP_READ_FAILED && loader.loadAborted == 0)
    errorMessageAndBreak("Invalid RUQ file - read failed");
  moduleRelease(module);
  return nullptr;
}

namespace {

// A failed allocation on the way leaves the mark set: shown here, or the
// next module's preparation would find it and end the run queue.
void reportPendingInsufficientMemory() {
  if (memoryInsufficientPending()) {
    showInsufficientMemory();
    memoryInsufficientClear();
  }
}

}  // namespace

ModuleDescriptor* moduleLoad(const char* hostPath) {
  // A quit seen by an earlier load must not make this one's failure look
  // like the user's choice.
  loader.loadAborted = 0;
  errorSuspend();
  ruqFile* file = fileOpen(hostPath, "rb", 1);
  errorResume();
  if (!file) {
    errorMessage("Can't open ruq file %s", hostPath);
    return nullptr;
  }
  errorSuspend();
  ruqCompressionStream* stream = streamOpenChecked(RUQ_COMPRESSION_DETECT, fileCallback, file);
  errorResume();
  if (!stream) {
    errorMessage("Error reading ruq file %s", hostPath);
    fileCloseQuietly(file);
    reportPendingInsufficientMemory();
    return nullptr;
  }
  ModuleDescriptor* module =
      moduleLoadFrom(hostPath, streamReadFunction, stream, streamFinishQuietly);
  errorSuspend();
  streamClose(stream);
  errorResume();
  fileCloseQuietly(file);
  reportPendingInsufficientMemory();
  return module;
}

int moduleLoadWasAborted() { return loader.loadAborted != 0 ? 1 : 0; }

int moduleBuiltFor(const ModuleDescriptor* module, int major, int minor) {
  if (!module) return 0;
  ModuleVersion version = moduleVersionDecode(module->header.version);
  return versionOrder(version.major, version.minor) >= versionOrder(uint32_t(major), uint32_t(minor));
}

uintptr_t moduleEntry(const ModuleDescriptor* module) {
  if (!module || !module->image) return 0;
  return uintptr_t(module->image) + module->header.entryOffset;
}

void moduleRelease(ModuleDescriptor* module) {
  if (!module) return;
  if (loader.underLoad == module) loader.underLoad = nullptr;
  if (module->switching && module->importEntries) dynamicEntryAreaSet(nullptr);
  loaderInternalFree(module->exportIndex);
  freeLoadBuffers(module);
  free(module->functionNames);
  free(module->dataBlock);
  ruqFreeOSGuarded(module->image);
  loaderInternalFree(module);
}

int moduleLink(ModuleDescriptor* module) {
  if (!exportTable.functions) exportTableBuild();
  if (!exportTable.functions) return 1;
  auto* index = static_cast<ExportIndex*>(loaderInternalAlloc(sizeof(ExportIndex)));
  if (!index) return 1;
  module->exportIndex = index;
  exportIndexBuild(index, exportTable.hashes);

  LinkMode mode = {deviceClassOf(module->deviceArchitecture), module->switching};
  importEntriesWrite(module->importEntries, exportTable, mode);

  LinkContext context = {};
  context.image = ImageLayout{
      .code = module->image,
      .data = module->dataBlock,
      .codeSize = module->codeSize,
      .imageSize = module->header.imageSize,
      .codeAddress = moduleAddress(module->image),
      .dataAddress = moduleAddress(module->dataBlock),
      .linkBase = module->header.linkBase,
  };
  context.mode = mode;
  context.deviceArchitecture = module->deviceArchitecture;
  context.table = &exportTable;
  context.index = index;
  context.entryArea = moduleAddress(module->importEntries);
  context.entries = module->importEntries;
  int result = linkSections(context, module->sectionBuffer, module->header.sectionTableSize);
  linkContextRelease(context);
  loaderInternalFree(index);
  module->exportIndex = nullptr;
  return result;
}

void finishImage(ModuleDescriptor* module) {
  uintptr_t image = uintptr_t(module->image);
  uintptr_t areaEnd = uintptr_t(module->importEntries) + module->importAreaSize;
  if (module->codeSize) {
    uintptr_t start = pageUp(image);
    // The executable block of a module never reaches 4 GB; its length is
    // checked against 32 bits where the block is sized.
    memoryProtect(reinterpret_cast<void*>(start),
                  uint32_t(pageUp(uintptr_t(importAreaOffset(module)) + module->importAreaSize)),
                  MEMORY_READ | MEMORY_EXECUTE);
    if (module->switching) {
      // The dynamic entries are written while the application runs.
      uintptr_t dynamic = uintptr_t(module->importEntries) + EXPORT_COUNT * module->importEntrySize;
      uintptr_t from = pageDown(dynamic);
      uintptr_t to = pageUp(dynamic + DYNAMIC_AREA_SIZE);
      memoryProtect(reinterpret_cast<void*>(from), uint32_t(to - from),
                    MEMORY_READ | MEMORY_WRITE | MEMORY_EXECUTE);
    }
  }
  // The instruction cache must see the code and the import entries written
  // through the data cache (ARM Linux's cacheflush call, 0xF0002).
  codeCacheFlush(reinterpret_cast<void*>(pageDown(image)), reinterpret_cast<void*>(pageUp(areaEnd)));
}

bool outOfMemoryFormatUsable(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    while (*p == 'h') p++;  // promoted to int: still one int argument
    if (!*p || !strchr("diouxXc", *p)) return false;
    if (++conversions > 3) return false;
  }
  return true;
}

void showInsufficientMemory() {
  uint32_t imageSize = loader.lastImageSize;
  char configured[CONFIG_VALUE_SIZE];
  if (imageSize != 0) {
    const char* format =
        "Insufficient memory to start application. Memory for heaps = %dk, Application size = "
        "%dk, OS reports free ram = %dk";
    // The configured text is a format for three integers; one asking for
    // anything else would make the formatter read arguments never passed.
    if (configGetRuqString("OutOfMemoryMessage", configured) == 0 &&
        outOfMemoryFormatUsable(configured))
      format = configured;
    char text[512];
    formatTextN(text, sizeof text, format, int32_t(memoryHeapTotal()) / 1024, int32_t(imageSize) / 1024,
                deviceInt(RUQ_DEVICE_PROP_FREE_MEMORY) / 1024);
    errorMessage("%s", text);
    return;
  }
  const char* text =
      "Insufficient memory to start application. Not enough memory to begin loading ruq file.";
  if (configGetRuqString("OutOfMemoryMessage2", configured) == 0) text = configured;
  errorMessage("%s", text);
}
