// Arbitrary bytes as the one module file of a data folder: the configuration
// reader takes the header's sizes from it and decompresses its start. No
// crash, no hang, and no result but "found" or "not found".
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <ftw.h>
#include <stdlib.h>

#include "config/config.h"
#include "core/device.h"
#include "diag/message.h"
#include "fs/fs.h"

namespace {

int quiet(const char*, int) { return ANSWER_CONTINUE; }

char folder[] = "/tmp/zv-config-fuzz-XXXXXX";

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// libFuzzer ends a run with exit(), so the data folder goes with it; only a
// crash, whose input is saved anyway, leaves it behind to look at.
void removeFolder() { nftw(folder, removeEntry, 8, FTW_DEPTH | FTW_PHYS); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The data folder is the RAM drive's folder, named by its full path: the
  // process's working directory stays where libFuzzer was started, which
  // relative corpus and artefact paths depend on.
  static char module[64];
  static bool started = false;
  if (!started) {
    if (!mkdtemp(folder)) abort();
    atexit(removeFolder);
    devicesStart(SW_CONFIG | SW_COMPRESSION | SW_FILE);
    if (driveMapRam(folder) != 0) abort();
    errorSetPresenter(quiet);
    snprintf(module, sizeof module, "%s/game.ruq", folder);
    started = true;
  }
  FILE* file = fopen(module, "wb");
  if (!file) abort();
  fwrite(data, 1, size, file);
  fclose(file);

  int result = configReadSources(nullptr, nullptr);
  if (result != 0 && result != 1) abort();

  devicesStop(SW_CONFIG);
  devicesStart(SW_CONFIG);
  return 0;
}
