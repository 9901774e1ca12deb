// The linked test inputs of elf/ and a few helpers shared by the tool tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf.h"
#include "files.h"
#include "format.h"

namespace ruqtest {

inline ruq::ElfFile loadElf(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string error;
  ruq::ElfFile elf;
  if (!ruq::readFile(std::string(RUQ_TEST_ELF_DIR) + "/" + name, &bytes, &error) ||
      !ruq::readElf(bytes, &elf, &error)) {
    elf.fileType = 0xFFFF;  // makes the packer fail loudly; the test prints the error
    elf.bytes.assign(error.begin(), error.end());
  }
  return elf;
}

// Bytes of a section of a section table, assembled from its logical content.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& u16(uint32_t v) {
    ruq::append16(data, v);
    return *this;
  }
  Bytes& u32(uint32_t v) {
    ruq::append32(data, v);
    return *this;
  }
  Bytes& text(const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
    return *this;
  }
};

}  // namespace ruqtest
