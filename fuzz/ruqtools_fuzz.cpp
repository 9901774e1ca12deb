// ruqdump's module reader and ruqpack's ELF reader and packer on arbitrary
// bytes: they read files the user hands them and must reject, not crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dump.h"
#include "elf.h"
#include "pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  ruq::ModuleInfo info;
  if (ruq::readModule(bytes, &info, &error, size_t(1) << 20)) {
    (void)ruq::formatModuleText(info, "fuzz.ruq", true);
    (void)ruq::formatModuleJson(info, "fuzz.ruq");
  }
  ruq::ElfFile elf;
  if (ruq::readElf(bytes, &elf, &error)) {
    ruq::PackOptions options;
    options.splitCode = size & 1;
    (void)ruq::packModule(elf, options);
  }
  return 0;
}
