// The host's work the sweep makes allocations fail in: start-up through the
// first module's heaps, a module load of each compression, reading the
// settings files, and a file sequence of saves (the devices' own work is in
// device_scenarios.cpp).
#include <ctype.h>
#include <ftw.h>
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <SDL.h>

#include <string>
#include <vector>

#include <ruq/errors.h>
#include <ruq/file.h>
#include <ruq/memory.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "diag/message.h"
#include "loader/exports.h"
#include "loader/module.h"
#include "loader/run_queue.h"
#include "memory/internal.h"
#include "module_builder.h"
#include "startup/run.h"
#include "sweep.h"

namespace {

using testmodule::Bytes;

// The File device's code when the file sequence ended.
int32_t lastFileError;

// ---- A scratch data folder, the current directory while a scenario runs.

std::string scratch;
std::string startFolder;

void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(3);
  }
  fclose(file);
}

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

void enterScratch() {
  char pattern[] = "/tmp/zv-sweep-XXXXXX";
  if (!mkdtemp(pattern)) {
    perror("mkdtemp");
    exit(3);
  }
  scratch = pattern;
  char here[4096];
  startFolder = getcwd(here, sizeof here) ? here : "/tmp";
  if (chdir(scratch.c_str()) != 0) exit(3);
  setenv("RUQ_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path) == 0 ? 0 : -1; }

// Removed here, not by a shell: under qemu-arm a process forked while the
// devices' threads run can wait on a lock for ever before it runs anything
// (it did, at the end of a module load's scenario).
void leaveScratch() {
  if (chdir(startFolder.c_str()) != 0) return;
  if (nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) perror(("removing " + scratch).c_str());
}

// ---- Modules.

// A module that imports one host function and holds a pointer into itself,
// with an image large enough to take several reads of the stream, and
// heaps small enough to be made quickly.
Bytes storedModule() {
  testmodule::Module module;
  module.word(0x00, 0xEBFFFFFE);  // bl ruqFileGetError
  module.word(0x10, 0x10000 + 0x20);
  module.word(0x14, 0);
  module.image.resize(70000);
  for (size_t i = 0x40; i < module.image.size(); i++) module.image[i] = uint8_t(i * 7 / 3);
  module.entryOffset = 0x20;
  // No module code runs here: calls back into the host's own callers are
  // made directly, not through a switch to an application stack.
  module.config = "[RUQ]\nMemSize = 262144\nStackSize = 65536\nSkipFreeRamCheck = 1\nStackSwitch = 0\n";
  module.add(testmodule::symbolNames({"ruqFileGetError"}));
  module.add(testmodule::imports(2, {{0x00, 0}}));
  module.add(testmodule::imports(4, {{0x14, 0}}));
  module.add(testmodule::relocations({0x10}));
  return module.bytes();
}

}  // namespace

void sweepScratchEnter() { enterScratch(); }
void sweepScratchLeave() { leaveScratch(); }
const std::string& sweepScratchFolder() { return scratch; }

Bytes sweepDeflated(const Bytes& input, int windowBits) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(input.size())) + 64);
  z.next_in = const_cast<uint8_t*>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes sweepLzmaAlone(const Bytes& input) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) exit(3);
  Bytes out(input.size() + input.size() / 2 + 4096);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) exit(3);
  out.resize(stream.total_out);
  lzma_end(&stream);
  // The encoder writes the size as unknown; the reader wants it known.
  for (int i = 0; i < 8; i++) out[5 + i] = uint8_t(uint64_t(input.size()) >> (8 * i));
  return out;
}

namespace {

// The image as placed, its one relocated word aside.
bool imageIntact(const ModuleDescriptor* module) {
  for (uint32_t i = 0x40; i < 70000; i++) {
    if (module->image[i] != uint8_t(i * 7 / 3)) return false;
  }
  return true;
}

// ---- Start-up and the run sequence, up to the first module's heaps.

void startupPrepare() {
  enterScratch();
  writeFile("game.ruq", storedModule());
}

// The run loop's path for one module once the host is up: load, heaps, a
// block from heap 0, then everything stopped again.
int loadAndRunModule(int firstStep) {
  char path[HOST_PATH_SIZE];
  if (moduleDiscover(path) != 0) return firstStep;
  if (runQueuePush(path, nullptr, nullptr, nullptr) != 0) {
    // As the host's start does: the report of the memory that ran short.
    if (memoryInsufficientPending()) {
      showInsufficientMemory();
      memoryInsufficientClear();
    }
    return firstStep + 1;
  }
  ModuleDescriptor* module = moduleLoad(loader.queue[0].path);
  runQueuePop();
  if (!module) return firstStep + 2;
  if (devicesStart(SW_MEMORY) != 0) {
    // As the run loop does: the pending report is shown, the module dropped.
    if (memoryInsufficientPending()) {
      showInsufficientMemory();
      memoryInsufficientClear();
    }
    moduleRelease(module);
    return firstStep + 3;
  }
  void* block = ruqMalloc(1000);
  if (block) ruqFree(block);
  moduleRelease(module);
  // The application got null and went on to its normal end: the run loop
  // then clears the insufficient-memory mark, so that the failure it handled
  // does not refuse the next module.
  if (!block) memoryInsufficientClear();
  return block ? 0 : firstStep + 4;
}

int startupRun() {
  stateOnceInit(ONCE_LOADER, &loader, sizeof loader);
  if (memoryManagerStart() != 0) return -1;
  if (hostInit() != 0) {
    hostStopDevices();
    return 2;
  }
  const int refused = loadAndRunModule(3);
  hostStopDevices();
  return refused;
}

std::string startupAgain() {
  sweepMessagesClear();
  if (hostPrepare("") != 0) return "the next module's preparation failed: " + sweepMessages();
  exportTableBuild();
  const int refused = loadAndRunModule(1);
  hostStopDevices();
  if (refused) return "step " + std::to_string(refused) + " of the next module refused: " + sweepMessages();
  if (!sweepMessages().empty()) return "the next module met messages: " + sweepMessages();
  return "";
}

void startupFinish() {
  SDL_Quit();
  memoryManagerStop();
  leaveScratch();
}

// ---- Module load, one scenario per compression, on a host that is up.

Bytes moduleFile;

void loadPrepare() {
  enterScratch();
  writeFile("game.ruq", moduleFile);
  stateOnceInit(ONCE_LOADER, &loader, sizeof loader);
  if (memoryManagerStart() != 0 || hostInit() != 0) {
    fprintf(stderr, "the host did not start: %s\n", sweepMessages().c_str());
    exit(3);
  }
}

int loadRun() {
  ModuleDescriptor* module = moduleLoad("game.ruq");
  if (!module) return 1;
  const bool intact = imageIntact(module);
  moduleRelease(module);
  return intact ? 0 : 2;
}

std::string loadAgain() {
  sweepMessagesClear();
  const int refused = loadRun();
  if (refused) return "the next load refused (step " + std::to_string(refused) + "): " + sweepMessages();
  if (!sweepMessages().empty()) return "the next load met messages: " + sweepMessages();
  return "";
}

void loadFinish() {
  hostStopDevices();
  startupFinish();
}

void storedPrepare() {
  moduleFile = storedModule();
  loadPrepare();
}
void zlibPrepare() {
  moduleFile = sweepDeflated(storedModule(), 15);
  loadPrepare();
}
void gzipPrepare() {
  moduleFile = sweepDeflated(storedModule(), 15 + 16);
  loadPrepare();
}
void lzmaPrepare() {
  moduleFile = sweepLzmaAlone(storedModule());
  loadPrepare();
}

// ---- Settings files of the data folder.

void settingsPrepare() {
  enterScratch();
  writeText("ruq.yve", "[RUQ]\nStackSize = 131072\n[game]\nlevel = 3\n");
  writeText("app.yve", "[RUQ]\nMemSize = 524288\n#if WEBOS\n[game]\nname = \"the long way home\"\n#endif\n"
                       "[game]\nlives = 5\nlevel = 4\n");
}

int settingsRun() {
  if (memoryManagerStart() != 0) return -1;
  int refused = 0;
  if (devicesStart(DEVICES_FIRST_GROUP) != 0 || ramDriveSetup() != 0) {
    refused = 2;
  } else if (configReadSources(nullptr, nullptr) != 0) {
    refused = 3;
  } else {
    char name[CONFIG_VALUE_SIZE] = "";
    configGetString("game", "name", name);
    int32_t level = 0, lives = 0;
    configGetInt("game", "level", &level);
    configGetInt("game", "lives", &lives);
    // A value lost or garbled without a refusal is the worst outcome.
    if (configGetRuqInt("StackSize", 0) != 131072 || configGetRuqInt("MemSize", 0) != 524288 || level != 4 ||
        lives != 5 || strcmp(name, "the long way home") != 0) {
      refused = 4;
    }
  }
  devicesStop(DEVICES_ALL);
  memoryManagerStop();
  return refused;
}

std::string settingsAgain() {
  sweepMessagesClear();
  const int refused = settingsRun();
  if (refused) return "the next reading refused (step " + std::to_string(refused) + "): " + sweepMessages();
  return "";
}

// ---- Saves: the file sequence of a game keeping its progress.

// The content the sequence leaves in "saves/slot1.sav".
std::string saveContent() {
  std::string content;
  for (int i = 0; i < 1500; i++) content += char('a' + i % 26);
  content.replace(100, 6, "PLAYER");
  return content + "-appended";
}

int filesRun() {
  if (memoryManagerStart() != 0) return -1;
  if (devicesStart(SW_ERROR | SW_FILE) != 0 || ramDriveSetup() != 0) {
    devicesStop(DEVICES_ALL);
    memoryManagerStop();
    return 2;
  }
  errorEnableForApp();
  int refused = 0;
  std::string content;
  for (int i = 0; i < 1500; i++) content += char('a' + i % 26);
  ruqFile* file = nullptr;
  char back[2048];
  if (ruqFileMakeDirectory("saves") != 0 && !ruqFileCheckExists("saves")) {
    refused = 3;
  } else if (!(file = ruqFileOpen("saves/slot1.tmp", "wb"))) {
    refused = 4;
  } else if (ruqFileWrite(content.data(), 1, uint32_t(content.size()), file) != content.size() ||
             ruqFileClose(file) != 0) {
    refused = 5;
  } else if (ruqFileRename("saves/slot1.tmp", "saves/slot1.sav") != 0) {
    refused = 6;
  } else if (!(file = ruqFileOpen("saves/slot1.sav", "r+b"))) {
    refused = 7;
  } else if (ruqFileSeek(file, 100, 0) != 0 || ruqFileWrite("PLAYER", 1, 6, file) != 6 ||
             ruqFileSeek(file, 0, 2) != 0 || ruqFileWrite("-appended", 1, 9, file) != 9 ||
             ruqFileClose(file) != 0) {
    refused = 8;
  } else if (!(file = ruqFileOpen("saves/slot1.sav", "rb"))) {
    refused = 9;
  } else {
    const uint32_t got = ruqFileRead(back, 1, sizeof back, file);
    ruqFileClose(file);
    if (std::string(back, got) != saveContent()) refused = 10;
  }
  if (!refused) {
    ruqFileList* list = ruqFileListDirectory("saves");
    char name[128] = "";
    if (!list) {
      refused = 11;
    } else {
      if (ruqFileListNext(list, name, sizeof name) != 0 || strcmp(name, "slot1.sav") != 0) refused = 12;
      ruqFileListClose(list);
    }
  }
  if (!refused && ruqFileDelete("saves/slot1.sav") != 0) refused = 13;
  lastFileError = errorPeek(DEV_FILE, nullptr);
  errorDisableForApp();
  devicesStop(DEVICES_ALL);
  memoryManagerStop();
  return refused;
}

std::string filesAgain() {
  unlink("saves/slot1.tmp");
  unlink("saves/slot1.sav");
  rmdir("saves");
  sweepMessagesClear();
  const int refused = filesRun();
  if (refused) return "the next sequence refused at step " + std::to_string(refused) + ": " + sweepMessages();
  return "";
}

// ---- A demo, the whole run sequence around it (ARM: only there do modules run).

#if defined(ZV_DEMO_HELLO)
void demoPrepare() {
  enterScratch();
  FILE* source = fopen(ZV_DEMO_HELLO, "rb");
  if (!source) {
    perror(ZV_DEMO_HELLO);
    exit(3);
  }
  Bytes bytes;
  int byte;
  while ((byte = fgetc(source)) != EOF) bytes.push_back(uint8_t(byte));
  fclose(source);
  writeFile("hello.ruq", bytes);
}

// The process's whole life: start-up, the module run to its end (it ends
// with 7), everything stopped. Once per process, as the host runs it.
int demoRun() {
  // The memory manager that cannot start ends the host without a word; the
  // host's own start of it finds it started.
  if (memoryManagerStart() != 0) return -1;
  return runHost() == 7 ? 0 : 1;
}

std::string demoAgain() { return ""; }
#endif

const Scenario table[] = {
    {"startup", true, startupPrepare, startupRun, startupAgain, startupFinish},
    {"load-stored", true, storedPrepare, loadRun, loadAgain, loadFinish},
    {"load-zlib", true, zlibPrepare, loadRun, loadAgain, loadFinish},
    {"load-gzip", true, gzipPrepare, loadRun, loadAgain, loadFinish},
    {"load-lzma", true, lzmaPrepare, loadRun, loadAgain, loadFinish},
    {"settings", true, settingsPrepare, settingsRun, settingsAgain, leaveScratch},
    {"files", true, enterScratch, filesRun, filesAgain, leaveScratch},
#if defined(ZV_DEMO_HELLO)
    {"demo-hello", true, demoPrepare, demoRun, demoAgain, leaveScratch},
#endif
};

}  // namespace

const Scenario* scenarios(int* count) {
  static std::vector<Scenario> all;
  if (all.empty()) {
    all.assign(table, table + sizeof table / sizeof table[0]);
    int devices = 0;
    const Scenario* more = deviceScenarios(&devices);
    all.insert(all.end(), more, more + devices);
  }
  *count = int(all.size());
  return all.data();
}

bool sweepErrorRecorded(int32_t code);

int sweepOutOfMemoryReported() {
  if (lastFileError == ERR_MEM || sweepErrorRecorded(ERR_MEM)) return 1;
  std::string lower = sweepMessages();
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  return lower.find("out of memory") != std::string::npos || lower.find("insufficient memory") != std::string::npos;
}
