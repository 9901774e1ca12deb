// A reader for the 32-bit little-endian ARM ELF files the module linker
// writes: sections, symbols, REL relocations and the build attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruq {

// ELF constants used by the packer.
enum : uint32_t {
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_RELA = 4,
  SHT_NOBITS = 8,
  SHT_REL = 9,
  SHT_ARM_EXIDX = 0x70000001,
  SHT_ARM_ATTRIBUTES = 0x70000003,
  SHF_WRITE = 1,
  SHF_ALLOC = 2,
  SHF_EXECINSTR = 4,
  SHN_UNDEF = 0,
  SHN_ABS = 0xFFF1,
  SHN_COMMON = 0xFFF2,
  STB_LOCAL = 0,
  STB_GLOBAL = 1,
  STB_WEAK = 2,
  STT_SECTION = 3,
};

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 0;
  uint32_t entrySize = 0;
};

struct ElfSymbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t bind = 0;
  uint8_t type = 0;
  uint16_t section = 0;  // section index, or SHN_*
};

struct ElfRelocation {
  uint32_t offset;  // the site's link-time address
  uint32_t type;
  uint32_t symbol;  // index into the symbol table
};

struct ElfFile {
  uint16_t fileType = 0;
  uint32_t entry = 0;
  std::vector<uint8_t> bytes;
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;
  int symbolTable = -1;  // section index of .symtab

  // The contents of a section (empty for NOBITS), bounds-checked at load.
  const uint8_t* sectionData(const ElfSection& section) const;
  // Relocations of a REL section.
  std::vector<ElfRelocation> relocations(const ElfSection& section) const;
  // A public build attribute of the "aeabi" vendor (Tag_CPU_arch and the
  // like): its integer value, or -1 when absent.
  int attribute(unsigned tag) const;
};

// Reads and checks an ELF file; on failure returns false with a message.
bool readElf(const std::vector<uint8_t>& bytes, ElfFile* out, std::string* error);

// ARM ELF build attribute tags used here.
enum : unsigned {
  TAG_CPU_ARCH = 6,
  TAG_FP_ARCH = 10,
  TAG_ABI_VFP_ARGS = 28,
};

}  // namespace ruq
