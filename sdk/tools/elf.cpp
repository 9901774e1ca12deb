/*
 * Turns the raw bytes of a 32-bit ARM ELF file into sections and symbols, and decodes relocations
 * and build attributes from them on request. readElf copies the bytes, checks the header, the
 * section headers and the first symbol table in that order, and hands over the result only when
 * all of it passed. The accessors index that copy without checking section bounds again, so they
 * must be given sections that came through readElf.
 */
#include "elf.h"

#include "format.h"

namespace ruq {

namespace {

constexpr uint16_t EM_ARM = 40;
constexpr size_t ELF_HEADER_SIZE = 52;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t SYMBOL_SIZE = 16;
constexpr size_t REL_SIZE = 8;

// Compares with what is left after the offset instead of adding, so a huge value cannot wrap: with
// total 100, offset 90 and size 20, 20 exceeds the remaining 10 and the answer is false.
bool fits(size_t total, uint64_t offset, uint64_t size) { return offset <= total && size <= total - offset; }

// A bad index or a table of another type gives an empty name, not an error, and a string without a
// NUL stops at the table's end.
std::string stringAt(const std::vector<uint8_t>& bytes, const ElfSection& table, uint32_t index) {
  if (table.type != SHT_STRTAB || index >= table.size) return "";
  size_t start = static_cast<size_t>(table.offset) + index;
  size_t end = static_cast<size_t>(table.offset) + table.size;
  std::string out;
  for (size_t i = start; i < end && bytes[i] != 0; i++) out.push_back(static_cast<char>(bytes[i]));
  return out;
}

bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// ULEB128 within [p, end); false when it runs past the end.
bool readUleb(const uint8_t*& p, const uint8_t* end, uint32_t* out) {
  uint32_t value = 0;
  unsigned shift = 0;
  while (p < end) {
    uint8_t byte = *p++;
    // Each byte adds seven bits, lowest first: 0x80 0x01 gives 0 + (1 << 7) = 128. Bits from shift
    // 32 on are dropped, because shifting a 32-bit value that far is undefined.
    if (shift < 32) value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    shift += 7;
    if ((byte & 0x80) == 0) {
      *out = value;
      return true;
    }
  }
  return false;
}

bool skipString(const uint8_t*& p, const uint8_t* end) {
  while (p < end && *p) ++p;
  if (p >= end) return false;
  ++p;
  return true;
}

}  // namespace

const uint8_t* ElfFile::sectionData(const ElfSection& section) const {
  // readElf does not bounds-check the file offset of a NOBITS section, so no pointer may be formed
  // from it.
  if (section.type == SHT_NOBITS) return nullptr;
  return bytes.data() + section.offset;
}

std::vector<ElfRelocation> ElfFile::relocations(const ElfSection& section) const {
  std::vector<ElfRelocation> out;
  if (section.type != SHT_REL) return out;
  const uint8_t* data = sectionData(section);
  for (uint32_t at = 0; at + REL_SIZE <= section.size; at += REL_SIZE) {
    // The low byte is the type and the upper 24 bits the symbol index: 0x00000502 is type 2 on
    // symbol 5.
    uint32_t info = read32(data + at + 4);
    out.push_back({read32(data + at), info & 0xFF, info >> 8});
  }
  return out;
}

int ElfFile::attribute(unsigned tag) const {
  for (const ElfSection& section : sections) {
    if (section.type != SHT_ARM_ATTRIBUTES || section.size < 1) continue;
    const uint8_t* p = sectionData(section);
    const uint8_t* end = p + section.size;
    if (*p++ != 'A') continue;
    while (end - p >= 4) {
      uint32_t length = read32(p);
      // The length counts its own four bytes, so less than 4 is malformed, and 0 would keep p in
      // place forever.
      if (length < 4 || length > static_cast<uint32_t>(end - p)) break;
      const uint8_t* subEnd = p + length;
      const uint8_t* q = p + 4;
      const uint8_t* vendor = q;
      if (!skipString(q, subEnd)) break;
      const bool aeabi = std::string(reinterpret_cast<const char*>(vendor)) == "aeabi";
      while (aeabi && subEnd - q >= 5) {
        uint8_t kind = *q;  // 1: attributes of the whole file
        uint32_t size = read32(q + 1);
        // The size covers the kind byte and the size word, hence the minimum of 5, which also
        // makes q advance on each round.
        if (size < 5 || size > static_cast<uint32_t>(subEnd - q)) break;
        const uint8_t* attrEnd = q + size;
        const uint8_t* a = q + 5;
        if (kind == 1) {
          while (a < attrEnd) {
            uint32_t t = 0;
            if (!readUleb(a, attrEnd, &t)) break;
            // Strings: Tag_CPU_raw_name, Tag_CPU_name, Tag_conformance and,
            // above 32, every odd tag; Tag_compatibility is a number and a
            // string; everything else is a number.
            if (t == 4 || t == 5 || t == 67 || (t > 32 && (t & 1))) {
              if (!skipString(a, attrEnd)) break;
              continue;
            }
            uint32_t value = 0;
            if (!readUleb(a, attrEnd, &value)) break;
            // The string after the number must be skipped too, or its characters would be taken
            // for tags.
            if (t == 32) {
              if (!skipString(a, attrEnd)) break;
              continue;
            }
            if (t == tag) return static_cast<int>(value);
          }
        }
        q = attrEnd;
      }
      p = subEnd;
    }
  }
  return -1;
}

bool readElf(const std::vector<uint8_t>& bytes, ElfFile* out, std::string* error) {
  ElfFile elf;
  elf.bytes = bytes;
  const std::vector<uint8_t>& b = elf.bytes;
  if (b.size() < ELF_HEADER_SIZE || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
    return fail(error, "not an ELF file");
  }
  if (b[4] != 1 || b[5] != 1) return fail(error, "not a 32-bit little-endian ELF file");
  if (read16(&b[18]) != EM_ARM) return fail(error, "not an ARM ELF file");
  elf.fileType = read16(&b[16]);
  elf.entry = read32(&b[24]);
  uint32_t shoff = read32(&b[32]);
  uint16_t shentsize = read16(&b[46]);
  uint16_t shnum = read16(&b[48]);
  uint16_t shstrndx = read16(&b[50]);
  if (shnum == 0) return fail(error, "the ELF file has no sections");
  // An entry size above 40 is accepted: the loop steps by shentsize and reads only the first 40
  // bytes of each header.
  if (shentsize < SECTION_HEADER_SIZE || !fits(b.size(), shoff, uint64_t(shnum) * shentsize)) {
    return fail(error, "the ELF section headers lie outside the file");
  }
  // Names wait until all headers are read, since the section holding them may come after the ones
  // it names.
  std::vector<uint32_t> nameOffsets;
  for (uint16_t i = 0; i < shnum; i++) {
    const uint8_t* h = &b[shoff + size_t(i) * shentsize];
    ElfSection s;
    s.type = read32(h + 4);
    s.flags = read32(h + 8);
    s.address = read32(h + 12);
    s.offset = read32(h + 16);
    s.size = read32(h + 20);
    s.link = read32(h + 24);
    s.info = read32(h + 28);
    s.align = read32(h + 32);
    s.entrySize = read32(h + 36);
    nameOffsets.push_back(read32(h));
    if (s.type != SHT_NOBITS && !fits(b.size(), s.offset, s.size)) {
      return fail(error, "ELF section " + std::to_string(i) + " lies outside the file");
    }
    elf.sections.push_back(s);
  }
  if (shstrndx < shnum) {
    for (size_t i = 0; i < elf.sections.size(); i++) {
      elf.sections[i].name = stringAt(b, elf.sections[shstrndx], nameOffsets[i]);
    }
  }
  for (size_t i = 0; i < elf.sections.size(); i++) {
    const ElfSection& s = elf.sections[i];
    if (s.type != SHT_SYMTAB) continue;
    if (s.link >= elf.sections.size()) return fail(error, "the ELF symbol table has no string table");
    elf.symbolTable = static_cast<int>(i);
    const ElfSection& strings = elf.sections[s.link];
    for (uint32_t at = 0; at + SYMBOL_SIZE <= s.size; at += SYMBOL_SIZE) {
      const uint8_t* p = &b[s.offset + at];
      ElfSymbol sym;
      sym.name = stringAt(b, strings, read32(p));
      sym.value = read32(p + 4);
      sym.size = read32(p + 8);
      // 0x12 splits into bind 1 and type 2.
      sym.bind = p[12] >> 4;
      sym.type = p[12] & 15;
      sym.section = read16(p + 14);
      elf.symbols.push_back(sym);
    }
    break;
  }
  *out = std::move(elf);
  return true;
}

}  // namespace ruq
