// Arbitrary bytes as a decompressed module stream: the reader, the relocator
// and the linker place, patch and release the module; nothing is run. The
// first byte picks the device (bits 0-1: ARM6, ARM4T, ARM4, ARM7) and the
// stack-switching state (bit 2), which decide the entries and encodings
// written. Beyond what the sanitizers and the guard pages catch, every load
// must give back the loader's own records, which live in the internal heap
// out of the leak checker's sight.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/device.h"
#include "core/fibre.h"
#include "core/state.h"
#include "diag/message.h"
#include "loader/exports.h"
#include "loader/format.h"
#include "loader/module.h"
#include "loader/records.h"
#include "loader/run_queue.h"

namespace {

int quiet(const char*, int) { return ANSWER_CONTINUE; }

struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int32_t sourceRead(void* buffer, int32_t count, void* context) {
  auto* source = static_cast<Source*>(context);
  size_t available = source->size - source->position;
  size_t n = size_t(count) < available ? size_t(count) : available;
  if (n) memcpy(buffer, source->data + source->position, n);
  source->position += n;
  return int32_t(n);
}

// A header may ask for blocks of up to 4 GB each. Whether such an allocation
// succeeds is the allocator's business, and libFuzzer counts one above its
// memory limit as a failure, so inputs asking for more than this are skipped.
constexpr uint32_t kLargestBlock = 16 << 20;

bool asksTooMuch(const uint8_t* data, size_t size) {
  if (size < MODULE_HEADER_SIZE) return false;
  ModuleHeader header = moduleHeaderParse(data);
  uint32_t trailing1 = header.trailing1Size == TRAILING_ABSENT ? 0 : header.trailing1Size;
  uint32_t trailing2 = header.trailing2Present ? header.trailing2Size : 0;
  return header.imageSize > kLargestBlock || header.sectionTableSize > kLargestBlock ||
         trailing1 > kLargestBlock || trailing2 > kLargestBlock;
}

// What the device would fault on or run wrongly, checked here because the
// native build never executes a module: the entry point lies inside the
// code, ARM code on a word boundary (Thumb entries have bit 0 set), and the
// import entries are words the application executes.
void checkLoaded(const ModuleDescriptor& module) {
  uintptr_t entry = moduleEntry(&module);
  if (entry == 0) abort();
  uintptr_t code = uintptr_t(module.image);
  uint32_t codeSize = module.codeSize ? module.codeSize : module.header.imageSize;
  uintptr_t start = entry & ~uintptr_t(1);
  if (start < code || start >= code + codeSize) abort();
  if (!(entry & 1) && (start & 3)) abort();
  if (uintptr_t(module.importEntries) & 3) abort();
  if (module.importEntries < module.image + codeSize) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    devicesStart(SW_ERROR);
    errorSetPresenter(quiet);
    exportTableBuild();
    started = true;
  }
  if (size < 1) return 0;
  static const int32_t devices[] = {-1, 0, 1, 12};
  core.archOverride = devices[data[0] & 3];
  fibreTable.stackSwitch.switching = (data[0] >> 2) & 1;
  data++, size--;
  if (asksTooMuch(data, size)) return 0;

  int32_t records = loaderInternalLive();
  Source source = {data, size, 0};
  ModuleDescriptor* module = moduleLoadFrom("fuzz.ruq", sourceRead, &source);
  if (module) checkLoaded(*module);
  moduleRelease(module);
  if (loaderInternalLive() != records || loader.underLoad) abort();
  return 0;
}
