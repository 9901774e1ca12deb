// ruqpack's work: a linked ARM ELF executable in, a .ruq module out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf.h"
#include "format.h"

namespace ruq {

struct PackOptions {
  StreamFormat compression = StreamFormat::STORED;
  Version version;              // 4.25.1 unless given
  int architecture = -1;        // -1: from the ELF build attributes
  int needsFpu = -1;            // -1: from the ELF build attributes
  bool splitCode = false;       // code and data in separate blocks
  bool allowMissingImports = false;
  bool hasConfig = false;
  std::vector<uint8_t> config;  // embedded configuration text
  bool functionNames = false;   // carry the functions' names (trailing block 1)
  std::string linkMap;          // the linker's map (-Map), to name object files
};

struct PackResult {
  std::vector<uint8_t> stream;  // the module before compression
  std::vector<uint8_t> file;    // what goes to disk
  std::vector<std::string> notes;
  std::string error;            // empty on success
};

PackResult packModule(const ElfFile& elf, const PackOptions& options);

}  // namespace ruq
