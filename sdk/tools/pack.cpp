/*
 * Packs a linked ARM ELF executable into a module stream for the host to load. The loadable
 * sections become one flat image, and the link's relocations are then sorted into fields the host
 * must adjust and calls it must bind by name. The steps run in a fixed order in run(), because
 * each reads what earlier ones stored in Packer: base address, image bytes, code size and import
 * lists. A step that fails records a message and ends the chain. When all succeed, header,
 * configuration, section table, image and function names are written out, compressed and checked
 * for the format the host would detect.
 */
#include "pack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "compress.h"

namespace ruq {

namespace {

// ARM ELF relocation types (REL: the addend sits in the patched field).
enum : uint32_t {
  R_ARM_NONE = 0,
  R_ARM_PC24 = 1,
  R_ARM_ABS32 = 2,
  R_ARM_REL32 = 3,
  R_ARM_LDR_PC_G0 = 4,
  R_ARM_THM_CALL = 10,
  R_ARM_THM_PC8 = 11,
  R_ARM_XPC25 = 15,
  R_ARM_THM_XPC22 = 16,
  R_ARM_PLT32 = 27,
  R_ARM_CALL = 28,
  R_ARM_JUMP24 = 29,
  R_ARM_THM_JUMP24 = 30,
  R_ARM_ALU_PC_G0_NC = 32,
  R_ARM_ALU_PC_G2 = 36,
  R_ARM_LDR_PC_G1 = 37,
  R_ARM_TARGET1 = 38,
  R_ARM_V4BX = 40,
  R_ARM_TARGET2 = 41,
  R_ARM_PREL31 = 42,
  R_ARM_MOVW_PREL_NC = 45,
  R_ARM_MOVT_PREL = 46,
  R_ARM_THM_MOVW_PREL_NC = 49,
  R_ARM_THM_MOVT_PREL = 50,
  R_ARM_THM_JUMP19 = 51,
  R_ARM_THM_JUMP6 = 52,
  R_ARM_THM_ALU_PREL_11_0 = 53,
  R_ARM_THM_PC12 = 54,
  R_ARM_ABS32_NOI = 55,
  R_ARM_REL32_NOI = 56,
  R_ARM_LDR_PC_G2 = 63,
  R_ARM_LDC_PC_G2 = 69,
  R_ARM_THM_JUMP11 = 102,
  R_ARM_THM_JUMP8 = 103,
};

// The class of a relocation decides its treatment in Packer::relocation: skipped, recorded for the
// host to adjust, turned into an import, checked against the code/data split, or refused.
enum class Kind {
  IGNORED,
  ABSOLUTE,    // a 32-bit address: relocated, or an absolute import
  ARM_BRANCH,  // B/BL/BLX: an ARM branch import when undefined
  THUMB_CALL,  // Thumb BL/BLX pair: a Thumb branch import when undefined
  RELATIVE,    // PC-relative: moves with the image, cannot import
  OTHER,       // an absolute field the host cannot rewrite
};

// A type that is neither listed nor inside the two ranges below falls through to OTHER, which is
// refused unless its symbol is a constant. An unknown type therefore stops the packing instead of
// being dropped silently.
Kind kindOf(uint32_t type) {
  switch (type) {
    case R_ARM_NONE:
    case R_ARM_V4BX:
      return Kind::IGNORED;
    case R_ARM_ABS32:
    case R_ARM_ABS32_NOI:
    case R_ARM_TARGET1:  // linked with --target1-abs
      return Kind::ABSOLUTE;
    case R_ARM_PC24:
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_XPC25:
      return Kind::ARM_BRANCH;
    case R_ARM_THM_CALL:
    case R_ARM_THM_XPC22:
      return Kind::THUMB_CALL;
    // Exception type tables: the bare-metal unwinder reads them PC-relative,
    // the linker's default for this target (--target2=rel).
    case R_ARM_TARGET2:
    case R_ARM_REL32:
    case R_ARM_REL32_NOI:
    case R_ARM_LDR_PC_G0:
    case R_ARM_THM_PC8:
    case R_ARM_THM_JUMP24:
    case R_ARM_LDR_PC_G1:
    case R_ARM_PREL31:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return Kind::RELATIVE;
  }
  // Both ends count: types 32 to 36 here and 63 to 69 below. Type 34 has no enumerator above but
  // still lands in RELATIVE.
  if (type >= R_ARM_ALU_PC_G0_NC && type <= R_ARM_ALU_PC_G2) return Kind::RELATIVE;
  if (type >= R_ARM_LDR_PC_G2 && type <= R_ARM_LDC_PC_G2) return Kind::RELATIVE;
  return Kind::OTHER;
}

// For messages only. The numeric keys are types without an enumerator above, and a type missing
// from the table is printed as its number, such as "relocation type 45".
std::string relocationName(uint32_t type) {
  static const std::map<uint32_t, const char*> names = {
      {R_ARM_PC24, "R_ARM_PC24"},       {R_ARM_ABS32, "R_ARM_ABS32"},
      {R_ARM_REL32, "R_ARM_REL32"},     {R_ARM_THM_CALL, "R_ARM_THM_CALL"},
      {R_ARM_XPC25, "R_ARM_XPC25"},     {R_ARM_THM_XPC22, "R_ARM_THM_XPC22"},
      {R_ARM_PLT32, "R_ARM_PLT32"},     {R_ARM_CALL, "R_ARM_CALL"},
      {R_ARM_JUMP24, "R_ARM_JUMP24"},   {R_ARM_THM_JUMP24, "R_ARM_THM_JUMP24"},
      {R_ARM_TARGET1, "R_ARM_TARGET1"}, {R_ARM_TARGET2, "R_ARM_TARGET2"},
      {R_ARM_PREL31, "R_ARM_PREL31"},   {R_ARM_THM_JUMP19, "R_ARM_THM_JUMP19"},
      {R_ARM_THM_JUMP11, "R_ARM_THM_JUMP11"}, {R_ARM_THM_JUMP8, "R_ARM_THM_JUMP8"},
      {5, "R_ARM_ABS16"},               {6, "R_ARM_ABS12"},
      {8, "R_ARM_ABS8"},                {43, "R_ARM_MOVW_ABS_NC"},
      {44, "R_ARM_MOVT_ABS"},           {47, "R_ARM_THM_MOVW_ABS_NC"},
      {48, "R_ARM_THM_MOVT_ABS"},       {26, "R_ARM_GOT_BREL"},
      {96, "R_ARM_GOT_PREL"},           {24, "R_ARM_GOTOFF32"},
      {25, "R_ARM_BASE_PREL"},
  };
  auto it = names.find(type);
  if (it != names.end()) return it->second;
  return "relocation type " + std::to_string(type);
}

std::string hex(uint32_t value) {
  // The longest result is "0x" with eight digits and the terminator, 11 bytes.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

// The value must have no bits set above the given width. Flipping the sign bit and subtracting it
// again carries it into the upper bits: with 24 bits, 0xFFFFFE becomes 0x7FFFFE, and minus
// 0x800000 that is -2.
int32_t signExtend(uint32_t value, int bits) {
  uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

// Encoding A1 (B, BL; cond 1111: BLX imm): cond:101:L:imm24, target =
// PC + 8 + imm24:'00' (BLX adds H:'0').
uint32_t armBranchTarget(uint32_t site, uint32_t insn) {
  // For example, 0xEBFFFFFE at 0x8000 holds -2 words, so the target is 0x8000 + 8 - 8: a branch to
  // itself.
  uint32_t target = site + 8 + static_cast<uint32_t>(signExtend(insn & 0xFFFFFF, 24) * 4);
  // In BLX, bit 24 is the halfword bit H rather than the link bit, so it adds 2 to reach a Thumb
  // target that is not word-aligned.
  if ((insn >> 28) == 0xF) target += ((insn >> 24) & 1) * 2;
  return target;
}

// Encoding T1 of BL / T2 of BLX (and T4 of B.W): hw1 = 11110:S:imm10,
// hw2 = 1:1:J1:x:J2:imm11, I1 = NOT(J1 XOR S), I2 = NOT(J2 XOR S),
// offset = S:I1:I2:imm10:imm11:'0'. BLX goes to Align(PC, 4) + offset.
uint32_t thumbBranchTarget(uint32_t site, uint16_t hw1, uint16_t hw2) {
  // For example, the pair 0xF7FF 0xFFFE has S, J1 and J2 set, so I1 and I2 are 1 and the offset is
  // 0x1FFFFFC, which is -4 in 25 bits. With the PC at site + 4 the branch goes to itself.
  uint32_t s = (hw1 >> 10) & 1;
  uint32_t i1 = ~(((hw2 >> 13) & 1) ^ s) & 1;
  uint32_t i2 = ~(((hw2 >> 11) & 1) ^ s) & 1;
  uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
  uint32_t pc = site + 4;
  // Bit 12 of the second halfword is clear only in the BLX form, whose target is ARM code and
  // needs a word-aligned base: a site at 0x8002 gives 0x8006, rounded down to 0x8004.
  if ((hw2 & 0x1000) == 0) pc &= ~3u;  // BLX
  return pc + static_cast<uint32_t>(signExtend(imm, 25));
}

struct Import {
  // Counted from the image base, unlike MissingUse::site, which is a full link address.
  uint32_t offset;
  std::string name;
};

// A use of a name the host does not export.
struct MissingUse {
  std::string name;
  std::string relocation;
  // Points into the ElfFile's section list, so it stays valid only while that list is left
  // unchanged.
  const ElfSection* section;
  uint32_t site;
};

// One input section of the linker's map: where it landed and which object
// file (or archive member) it came from.
struct MapSection {
  uint32_t address;
  uint32_t size;
  std::string file;
};

// Input-section lines of a GNU ld map: " .text.main 0x00008010 0x1c main.o",
// the name alone on the line before when it is long.
std::vector<MapSection> parseLinkMap(const std::string& text) {
  std::vector<MapSection> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Input sections are indented in the map. Lines that start in the first column, such as output
    // sections and headings, are skipped.
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;
    char name[256] = "", file[1024] = "";
    unsigned long address = 0, size = 0;
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') p++;
    // A line that starts with anything but a name is tried as the second half of a split entry.
    // The first half, a long name alone, fails the number scan below and is dropped; the name
    // itself is never kept.
    if (*p == '.' || *p == '*') {
      if (std::sscanf(p, "%255s", name) != 1) continue;
      p += std::strlen(name);
    }
    // %n does not count towards sscanf's result. It stores where the file name begins, and 0 means
    // the scan stopped before reaching it.
    int used = 0;
    if (std::sscanf(p, " 0x%lx 0x%lx %n", &address, &size, &used) != 2 || used == 0) continue;
    // Reads to the end of the line, because a path may contain spaces. Lines with an address and
    // size but no file, such as padding, end here.
    if (std::sscanf(p + used, "%1023[^\n]", file) != 1) continue;
    std::string path = file;
    while (!path.empty() && (path.back() == ' ' || path.back() == '\r')) path.pop_back();
    // An empty section covers no address, so functionAround could never match it.
    if (path.empty() || size == 0) continue;
    out.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size), path});
  }
  return out;
}

// "main.c.o", or "libc.a(lib_a-printf.o)": the file without its folders.
std::string shortFileName(const std::string& path) {
  size_t paren = path.find('(');
  // The search for a slash starts at the opening bracket and goes backwards, so a slash inside the
  // member name does not cut it: "lib/libc.a(x/y.o)" gives "libc.a(x/y.o)".
  size_t slash = path.rfind('/', paren == std::string::npos ? std::string::npos : paren);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Settings whose value is longer than the host keeps (127 characters): it
// drops such a definition without a word, so the packer says so.
void checkConfigValues(const std::vector<uint8_t>& config, std::vector<std::string>* notes) {
  std::string text(config.begin(), config.end());
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before any line is skipped, so that the number in the warning matches what an editor
    // shows.
    lineNumber++;
    size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    // Comments, section headings and lines that open with a brace hold no setting.
    if (line[0] == '#' || line.compare(0, 2, "//") == 0 || line[0] == '[' || line[0] == '{') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    std::string value = line.substr(equals + 1);
    size_t valueStart = value.find_first_not_of(" \t");
    value = valueStart == std::string::npos ? "" : value.substr(valueStart);
    if (!value.empty() && value[0] == '"') {
      // A quoted value ends at the next quote, and comment markers inside it are kept. With no
      // closing quote, the rest of the line is the value. For "abc" the closing quote is at
      // position 4, so three characters are taken.
      size_t quote = value.find('"', 1);
      value = value.substr(1, quote == std::string::npos ? std::string::npos : quote - 1);
    } else {
      // An unquoted value ends at the first comment marker of either kind: 'a//b # c' is first cut
      // to 'a//b ' and then to 'a'.
      for (const char* marker : {"#", "//"}) {
        size_t at = value.find(marker);
        if (at != std::string::npos) value.erase(at);
      }
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    }
    // 127 characters pass and 128 give a warning. It is only a note: the packing goes on.
    if (value.size() > 127) {
      notes->push_back("warning: embedded configuration, line " + std::to_string(lineNumber) + ": the value of '" +
                       key + "' is " + std::to_string(value.size()) +
                       " characters long; the host keeps values of at most 127 characters and ignores this "
                       "definition: shorten the value or split it over several settings");
    }
  }
}

// The image and what the relocations make of it.
class Packer {
 public:
  // Both arguments are kept as references and must outlive the Packer.
  Packer(const ElfFile& elf, const PackOptions& options) : elf_(elf), options_(options) {}

  PackResult run();

 private:
  // Keeps the first message, which is closest to the cause, and returns false so that a step can
  // end with "return fail(...)".
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }
  bool layOut();
  bool splitCode();
  bool relocate();
  bool relocation(const ElfSection& target, const ElfRelocation& rel);
  bool properties();
  bool reportMissing();
  void collectFunctionNames();
  std::string functionAround(uint32_t site) const;
  void writeStream(std::vector<uint8_t>* out) const;

  bool isAbsoluteStub(uint32_t address) const;
  // Covers the zero-filled tail as well, which image_ does not store, so a true result does not
  // allow indexing image_. Subtracting after the lower check avoids overflow at the top of the
  // address space.
  bool inImage(uint32_t address) const { return address >= base_ && address - base_ < imageSize_; }
  // 0: the code block, 1: the data block (only with a code size).
  int partOf(uint32_t address) const { return (codeSize_ != 0 && address - base_ >= codeSize_) ? 1 : 0; }
  // Returns null for an undefined symbol and for an index beyond the section table, so callers
  // must test the result.
  const ElfSection* sectionOf(const ElfSymbol& symbol) const {
    if (symbol.section == SHN_UNDEF || symbol.section >= elf_.sections.size()) return nullptr;
    return &elf_.sections[symbol.section];
  }
  std::string where(const ElfSection& section, uint32_t site) const {
    return "in section " + section.name + " at offset " + hex(site - section.address) + " (address " +
           hex(site) + ")";
  }

  const ElfFile& elf_;
  const PackOptions& options_;
  std::string error_;
  std::vector<std::string> notes_;
  // The lowest address of a loaded section. The offsets in the output count from here.
  uint32_t base_ = 0;
  // Bytes stored in the stream, equal to image_.size() once layOut has run.
  uint32_t fileImageSize_ = 0;
  // Bytes the image takes in memory: the stored part and the zero-filled tail.
  uint32_t imageSize_ = 0;
  // 0 means a single block, which turns off the tests for references between code and data.
  uint32_t codeSize_ = 0;
  uint32_t entryOffset_ = 0;
  int architecture_ = 0;
  int needsFpu_ = 0;
  std::vector<uint8_t> image_;
  // Offsets of address words the host must adjust. The set keeps them in ascending order and drops
  // a site that is named twice.
  std::set<uint32_t> relocations_;
  // Filled in the order of the relocation sections; writeStream sorts copies of them.
  std::vector<Import> armImports_, thumbImports_, absoluteImports_;
  std::vector<MissingUse> missing_;
  // Stays empty without a link map; messages then name functions but no object files.
  std::vector<MapSection> map_;
  std::vector<FunctionName> functionNames_;
};

// The linker names its interworking and long-branch stubs after their
// targets.
bool isStubName(const std::string& name) {
  for (const char* suffix : {"_veneer", "_from_arm", "_from_thumb"}) {
    size_t n = std::strlen(suffix);
    // The name must be longer than the suffix, so a symbol called just "_veneer" is not taken for
    // a stub.
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) return true;
  }
  return false;
}

// Whether a stub loads its destination as an absolute word: the forms the
// linker writes without --pic-veneer.
bool Packer::isAbsoluteStub(uint32_t address) const {
  uint32_t offset = address - base_;
  // Also turns away stubs outside the stored bytes; an address below base_ wraps to a large offset
  // and is caught here too.
  if (offset >= image_.size()) return false;
  const uint8_t* p = &image_[offset];
  size_t size = std::min<size_t>(16, image_.size() - offset);
  if (size >= 4 && read16(p) == 0xB401 && read16(p + 2) == 0x4802) return true;  // push {r0}; ldr r0, [pc, #8]
  // Steps by halfwords because a stub can begin with Thumb instructions that switch to ARM state
  // before the load. Only the first 16 bytes are examined, or fewer at the end of the image.
  for (size_t at = 0; at + 4 <= size; at += 2) {
    uint32_t word = read32(p + at);
    if (word == 0xE51FF004 || word == 0xE59FC000) return true;  // ldr pc, [pc, #-4] / ldr ip, [pc, #0]
  }
  return false;
}

bool Packer::layOut() {
  // 2 is ET_EXEC, an executable with its final addresses assigned. The later steps rely on
  // section, symbol and relocation addresses being final.
  if (elf_.fileType != 2) return fail("the ELF file is not a linked executable (link the module first)");
  if (elf_.symbolTable < 0) return fail("the ELF file has no symbol table (link with --emit-relocs)");
  std::vector<const ElfSection*> alloc;
  for (const ElfSection& s : elf_.sections) {
    // Sections without SHF_ALLOC, such as debug information, take no memory at run time and are
    // left out.
    if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
    if (s.name == ".got" || s.name == ".got.plt" || s.name == ".plt" || s.name == ".dynamic" ||
        s.name == ".interp" || s.name == ".dynsym") {
      return fail("section " + s.name + " belongs to dynamic linking, which modules do not use");
    }
    if (s.name == ".glue_7" || s.name == ".glue_7t" || s.name == ".vfp11_veneer" || s.name == ".v4_bx") {
      return fail("section " + s.name + " holds linker veneers with absolute addresses the host cannot relocate");
    }
    alloc.push_back(&s);
  }
  if (alloc.empty()) return fail("the ELF file has nothing to load");
  // With the sections in address order, the first gives the base and an overlap can be found by
  // comparing neighbours.
  std::sort(alloc.begin(), alloc.end(), [](const ElfSection* a, const ElfSection* b) { return a->address < b->address; });
  base_ = alloc.front()->address;
  // The ends are 64-bit because address plus size can pass 4 GB: 0xFFFFFFF0 + 0x20 would wrap to
  // 0x10 in 32 bits and hide an overlap.
  uint64_t fileEnd = base_, imageEnd = base_;
  for (size_t i = 0; i < alloc.size(); i++) {
    const ElfSection& s = *alloc[i];
    uint64_t end = uint64_t(s.address) + s.size;
    if (i + 1 < alloc.size() && end > alloc[i + 1]->address) {
      return fail("sections " + s.name + " and " + alloc[i + 1]->name + " overlap");
    }
    imageEnd = std::max(imageEnd, end);
    // Zero-initialised sections extend only the memory size. With .text at 0x8000 of 0x100 bytes
    // and .bss at 0x8100 of 0x40, the stored size is 0x100 and the memory size 0x140.
    if (s.type != SHT_NOBITS) fileEnd = std::max(fileEnd, end);
  }
  // Far beyond any device's memory; also keeps a damaged ELF file from
  // asking for gigabytes of zeros.
  if (imageEnd - base_ > (128u << 20)) return fail("the image spans more than 128 MB");
  imageSize_ = static_cast<uint32_t>(imageEnd - base_);
  fileImageSize_ = static_cast<uint32_t>(fileEnd - base_);
  // Starts as zeros, so alignment gaps, and zero-initialised sections that lie before stored data,
  // need no copying.
  image_.assign(fileImageSize_, 0);
  for (const ElfSection* s : alloc) {
    if (s->type == SHT_NOBITS) continue;
    const uint8_t* data = elf_.sectionData(*s);
    std::copy(data, data + s->size, image_.begin() + (s->address - base_));
  }
  // Must come after the copy, since isAbsoluteStub reads the instructions from image_. Bit 0 of a
  // symbol's value marks Thumb code and is cleared to get the real address.
  for (const ElfSymbol& sym : elf_.symbols) {
    if (isStubName(sym.name) && sectionOf(sym) && inImage(sym.value & ~1u) && isAbsoluteStub(sym.value & ~1u)) {
      return fail("the linker made a branch stub (" + sym.name +
                  ") that jumps to an absolute address the host cannot relocate; link with --pic-veneer");
    }
  }
  if (!inImage(elf_.entry)) return fail("the entry point " + hex(elf_.entry) + " lies outside the image");
  // Bit 0 of the entry address is not cleared, so a Thumb entry keeps its mark: 0x8001 with base
  // 0x8000 gives 1.
  entryOffset_ = elf_.entry - base_;
  return true;
}

// The boundary is the address of the lowest writable section. Everything loaded below it must be
// read-only and everything from there on writable, so that one number describes the split.
// codeSize_ is set only after that holds for each section.
bool Packer::splitCode() {
  if (!options_.splitCode) return true;
  // The code size is stored in the header extension, so without one the host could not learn of
  // the split.
  if (!options_.version.hasExtension()) {
    return fail("a separate code block needs a header extension, which version " + options_.version.text() +
                " does not have (4.10 or later)");
  }
  const ElfSection* firstWritable = nullptr;
  for (const ElfSection& s : elf_.sections) {
    if ((s.flags & SHF_ALLOC) && s.size && (s.flags & SHF_WRITE) &&
        (!firstWritable || s.address < firstWritable->address)) {
      firstWritable = &s;
    }
  }
  if (!firstWritable) {
    notes_.push_back("note: nothing writable to separate: the whole image stays one block");
    // Not an error: codeSize_ stays 0 and the module is packed as a single block.
    return true;
  }
  uint32_t boundary = firstWritable->address;
  for (const ElfSection& s : elf_.sections) {
    if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
    bool below = s.address < boundary;
    if (below && (s.flags & SHF_WRITE)) return fail("writable section " + s.name + " lies among the code");
    if (!below && !(s.flags & SHF_WRITE)) {
      return fail("read-only section " + s.name + " lies after the first writable section " + firstWritable->name +
                  "; the code block must come first");
    }
    // Inside one image the alignment set by the linker is kept by the base, but a data block
    // placed on its own gets only 8 bytes. Code sections are not tested here.
    if (!below && s.align > 8) {
      return fail("section " + s.name + " needs " + std::to_string(s.align) +
                  "-byte alignment; the host's data block is only 8-byte aligned");
    }
  }
  // For example, base 0x8000 and a first writable section at 0x9000 give a code size of 0x1000.
  codeSize_ = boundary - base_;
  if (codeSize_ % 8) return fail("the code block ends at " + hex(boundary) + ", not on an 8-byte boundary");
  // This can happen when only zero-initialised data is writable and a gap precedes it: with stored
  // bytes ending at offset 0x10C and .bss at 0x110, the code size exceeds the stored image by 4.
  if (codeSize_ > fileImageSize_) return fail("the code block is larger than the stored image");
  // partOf gives real answers from here on, because codeSize_ has just been set.
  if (partOf(elf_.entry) != 0) return fail("the entry point lies in the data block");
  return true;
}

bool Packer::relocate() {
  for (const ElfSection& s : elf_.sections) {
    // In a relocation section, info is the index of the section whose contents are patched.
    if ((s.type != SHT_REL && s.type != SHT_RELA) || s.info >= elf_.sections.size()) continue;
    const ElfSection& target = elf_.sections[s.info];
    if (!(target.flags & SHF_ALLOC)) continue;  // debug information
    if (s.type == SHT_RELA) return fail("section " + s.name + " holds RELA relocations, which ARM links do not make");
    // The symbol numbers in the entries are looked up in elf_.symbols, so they must refer to that
    // same table.
    if (s.link != static_cast<uint32_t>(elf_.symbolTable)) return fail("section " + s.name + " uses another symbol table");
    for (const ElfRelocation& rel : elf_.relocations(s)) {
      if (!relocation(target, rel)) return false;
    }
  }
  // Without the link's relocations the calls to the host cannot be found.
  bool anyRelocations = false;
  for (const ElfSection& s : elf_.sections) anyRelocations = anyRelocations || s.type == SHT_REL;
  if (!anyRelocations) {
    // Entry 0 of an ELF symbol table is the reserved null symbol. Weak undefined symbols are not
    // tested, since they may remain unresolved.
    for (size_t i = 1; i < elf_.symbols.size(); i++) {
      const ElfSymbol& sym = elf_.symbols[i];
      if (sym.section == SHN_UNDEF && sym.bind == STB_GLOBAL && !sym.name.empty()) {
        return fail("the ELF file calls '" + sym.name + "' but holds no relocations: link it with --emit-relocs");
      }
    }
  }
  return true;
}

// Works on the bytes the linker has already resolved. The checks go from general to specific:
// symbol and site, then undefined symbols as imports, then defined symbols as address words or
// PC-relative references. A false result has its message recorded, while a missing import is only
// collected for reportMissing.
bool Packer::relocation(const ElfSection& target, const ElfRelocation& rel) {
  if (rel.symbol >= elf_.symbols.size()) return fail("a relocation names symbol " + std::to_string(rel.symbol) + ", which does not exist");
  const ElfSymbol& symbol = elf_.symbols[rel.symbol];
  const Kind kind = kindOf(rel.type);
  if (kind == Kind::IGNORED) return true;
  // In a linked executable the offset of a relocation is an address, not a position within the
  // section.
  const uint32_t site = rel.offset;
  // These Thumb types patch one 16-bit instruction. Asking for four bytes would refuse a valid one
  // at the very end of a section.
  const bool halfword = rel.type == R_ARM_THM_PC8 || rel.type == R_ARM_THM_JUMP11 ||
                        rel.type == R_ARM_THM_JUMP8 || rel.type == R_ARM_THM_JUMP6;
  const uint32_t width = halfword ? 2 : 4;
  // The linker edits .ARM.exidx (it merges entries that cannot unwind) and
  // leaves stale offsets on the relocations it emits for it. They are
  // PC-relative and move with the image; only a code size could separate
  // them from their targets, so they are judged by their symbols alone.
  if (kind == Kind::RELATIVE && target.type == SHT_ARM_EXIDX) {
    const ElfSection* home = sectionOf(symbol);
    if (codeSize_ && home && partOf(home->address) != partOf(target.address)) {
      return fail("an unwind entry of section " + target.name + " refers to " + home->name +
                  " in the other block; the blocks are placed apart");
    }
    return true;
  }
  // Written as a subtraction so that nothing overflows. For a section at 0x8000 of 0x10 bytes and
  // a 4-byte field, 0x800C is the last site accepted.
  if (site < target.address || site - target.address > target.size - std::min(target.size, width) ||
      target.type == SHT_NOBITS) {
    return fail(relocationName(rel.type) + " of '" + symbol.name + "' lies outside its section " + target.name);
  }
  const uint32_t offset = site - base_;
  // A section header may claim more than the laid-out image holds.
  if (site < base_ || offset > image_.size() || image_.size() - offset < width) {
    return fail(relocationName(rel.type) + " of '" + symbol.name + "' lies outside the image");
  }
  const std::string what = relocationName(rel.type) + " of '" + symbol.name + "' " + where(target, site);
  // Symbol 0 is undefined by form but means "no symbol", so it is handled as an absolute value
  // further down.
  const bool undefined = symbol.section == SHN_UNDEF && rel.symbol != 0;
  if (undefined && symbol.bind == STB_WEAK) return true;  // resolved to 0 by the linker
  if (undefined) {
    if (kind == Kind::RELATIVE || kind == Kind::OTHER) {
      return fail(what + ": the host binds imports only through ARM B/BL, Thumb BL and 32-bit words");
    }
    const int slot = exportSlotForName(symbol.name.c_str());
    bool exported = false;
    // The match is on the full name; table entries without a name are skipped.
    for (const ExportSlot& e : exportTable()) exported = exported || (e.name && symbol.name == e.name);
    if (!exported) {
      // Every such name is listed at the end, not only the first.
      missing_.push_back({symbol.name, relocationName(rel.type), &target, site});
      // Without permission nothing is recorded as an import and the scan goes on, so that
      // reportMissing can list the uses together. With permission the name is packed as an
      // ordinary import.
      if (!options_.allowMissingImports) return true;
    }
    // Packing by name is not enough when the host finds functions by hash: if another name holds
    // the slot, the call would reach the wrong function. Only an exported name has its slot looked
    // up here.
    if (exported && exportTable()[static_cast<size_t>(slot)].name != symbol.name) {
      return fail(what + ": the name hash of '" + symbol.name + "' equals that of '" +
                  exportTable()[static_cast<size_t>(slot)].name + "', which the host would bind instead");
    }
    if (symbol.name.size() > 0xFFFF) return fail(what + ": the name is too long");
    uint8_t* p = &image_[offset];
    if (kind == Kind::ABSOLUTE) {
      // With REL relocations the addend is in the field, so an address such as function + 4 leaves
      // 4 there. An import entry has only an offset and a name, with no room for an addend.
      if (read32(p) != 0) {
        return fail(what + ": an offset of " + hex(read32(p)) + " from an imported function cannot be expressed");
      }
      absoluteImports_.push_back({offset, symbol.name});
    } else if (kind == Kind::ARM_BRANCH) {
      uint32_t insn = read32(p);
      // Bits 27 to 25 are 101 in B, BL and BLX with an immediate: 0xEB000000 and 0xFA000000 both
      // give 5.
      if (((insn >> 25) & 7) != 5) return fail(what + ": the site is not a B, BL or BLX instruction");
      // BLX imm (cond 1111) becomes BL: the host chooses the interworking
      // form itself and only turns an unconditional BL into BLX.
      if ((insn >> 28) == 0xF) insn = 0xEB000000 | (insn & 0xFFFFFF);
      write32(p, insn);
      armImports_.push_back({offset, symbol.name});
    } else {
      uint16_t hw1 = read16(p), hw2 = read16(p + 2);
      // The first halfword must start with 11110 and the second with 11, which covers both BL and
      // BLX.
      if ((hw1 & 0xF800) != 0xF000 || (hw2 & 0xC000) != 0xC000) {
        return fail(what + ": the site is not a Thumb BL or BLX pair");
      }
      // The host writes the pair in its Thumb BL form (prefixes 11110 and
      // 11111) and turns it into BLX itself when that is needed.
      write16(p, 0xF000 | (hw1 & 0x7FF));
      write16(p + 2, 0xF800 | (hw2 & 0x7FF));
      thumbImports_.push_back({offset, symbol.name});
    }
    return true;
  }

  const ElfSection* home = sectionOf(symbol);
  const bool absoluteSymbol = symbol.section == SHN_ABS || rel.symbol == 0;
  if (kind == Kind::OTHER) {
    if (absoluteSymbol) return true;  // a constant does not move
    return fail(what + ": this relocation cannot be redone when the host moves the image");
  }
  if (kind == Kind::ABSOLUTE) {
    if (absoluteSymbol) return true;
    // A symbol in a section that is not loaded has no place in memory that the host could adjust
    // the address to.
    if (!home || !(home->flags & SHF_ALLOC)) return fail(what + ": the symbol is not in the image");
    const uint32_t value = read32(&image_[offset]);
    // The host sends each address to the code or the data block by its
    // value: an address that strays across the boundary would follow the
    // wrong block.
    if (codeSize_ && partOf(home->address) != partOf(value) && inImage(value)) {
      return fail(what + ": the address " + hex(value) + " lies in the " + (partOf(value) ? "data" : "code") +
                  " block but belongs to section " + home->name);
    }
    // Only the position is recorded. The word itself keeps its link address, and the header
    // carries the link base.
    relocations_.insert(offset);
    return true;
  }
  // PC-relative: the image moves as a whole, except across a code size.
  if (!codeSize_) return true;
  uint32_t destination;
  const uint8_t* p = &image_[offset];
  if (kind == Kind::ARM_BRANCH) {
    destination = armBranchTarget(site, read32(p));
  } else if (kind == Kind::THUMB_CALL || rel.type == R_ARM_THM_JUMP24) {
    destination = thumbBranchTarget(site, read16(p), read16(p + 2));
  } else if (rel.type == R_ARM_REL32 || rel.type == R_ARM_REL32_NOI || rel.type == R_ARM_TARGET2) {
    // The field holds target minus site, so adding the site gives the target back.
    destination = site + read32(p);
  } else if (rel.type == R_ARM_PREL31) {
    // The offset is in the low 31 bits; bit 31 is not part of it. At site 0x8100 a field of
    // 0x7FFFFF00 means -0x100, hence 0x8000.
    destination = site + static_cast<uint32_t>(signExtend(read32(p) & 0x7FFFFFFF, 31));
  } else {
    // Instruction forms that are not decoded here are judged by the start of the symbol's section.
    // Without a section the site stands in for the target, so the test below passes.
    destination = home ? home->address : site;
  }
  if (partOf(site) != partOf(destination)) {
    return fail(what + ": a PC-relative reference from the " + (partOf(site) ? "data" : "code") +
                " block to the other one breaks when the blocks are placed apart");
  }
  return true;
}

// "in function main (main.c.o)": the function holding a site and the object
// file it came from, as far as the symbols and the link map tell.
std::string Packer::functionAround(uint32_t site) const {
  std::string out;
  for (const ElfSymbol& sym : elf_.symbols) {
    uint32_t start = sym.value & ~1u;
    // The first symbol in table order that covers the site wins. Symbols without a size cover
    // nothing and are passed over.
    if (sym.type == 2 /* STT_FUNC */ && sym.size && site >= start && site - start < sym.size && sectionOf(sym)) {
      out = "in function " + sym.name;
      break;
    }
  }
  {
    for (const MapSection& m : map_) {
      if (site >= m.address && site - m.address < m.size) {
        // The object file goes in brackets after a function name, or stands alone when no function
        // was found.
        out += out.empty() ? "in " + shortFileName(m.file) : " (" + shortFileName(m.file) + ")";
        break;
      }
    }
  }
  return out.empty() ? "outside any named function" : out;
}

// Runs after relocate has looked at all relocations, so a single attempt shows each missing name
// with its uses. Whether this stops the packing depends on the option.
bool Packer::reportMissing() {
  if (missing_.empty()) return true;
  // The set sorts the names and removes repeats; the inner loop below then gathers the uses of
  // each one.
  std::set<std::string> names;
  for (const MissingUse& use : missing_) names.insert(use.name);
  std::string list;
  for (const std::string& name : names) {
    list += "\n  '" + name + "' is not a function of the host; used";
    for (const MissingUse& use : missing_) {
      if (use.name != name) continue;
      list += "\n    " + functionAround(use.site) + ": " + use.relocation + " " + where(*use.section, use.site);
    }
  }
  const std::string count = std::to_string(names.size()) + (names.size() == 1 ? " name" : " names");
  if (options_.allowMissingImports) {
    notes_.push_back("warning: " + count + " the host does not export, packed anyway (the host will refuse to run the module "
                     "and name them):" + list);
    return true;
  }
  return fail(count + " the module uses " + (names.size() == 1 ? "is" : "are") + " not exported by the host:" + list +
              "\nDefine each in the module, check its spelling against the SDK's headers (ruq/*.h), or remove "
              "the call; ALLOW_MISSING_IMPORTS (ruqpack --allow-missing-imports) packs the module anyway.");
}

// Functions with a size, in the image, by offset: what ruqdump uses to name
// the function around a call site or a crash address.
void Packer::collectFunctionNames() {
  if (!options_.functionNames) return;
  // Keyed by offset, so the result is sorted and holds one name per offset.
  std::map<uint32_t, FunctionName> byOffset;
  for (const ElfSymbol& sym : elf_.symbols) {
    if (sym.type != 2 /* STT_FUNC */ || sym.size == 0 || sym.name.empty() || !sectionOf(sym)) continue;
    if (!inImage(sym.value & ~1u)) continue;
    FunctionName f;
    // Bit 0 of the symbol's value stays in the offset: a Thumb function at 0x8010 with base 0x8000
    // is stored as 0x11.
    f.offset = sym.value - base_;
    f.size = sym.size;
    f.name = sym.name;
    // A global name wins over a local one at the same place.
    if (!byOffset.count(f.offset) || sym.bind != STB_LOCAL) byOffset[f.offset] = f;
  }
  for (auto& entry : byOffset) functionNames_.push_back(entry.second);
}

bool Packer::properties() {
  int cpu = elf_.attribute(TAG_CPU_ARCH);
  // A negative option means that the value is taken from the ELF file's attributes.
  architecture_ = options_.architecture;
  if (architecture_ < 0) {
    // Tag_CPU_arch -> the host's architecture codes.
    static const int fromTag[] = {-1, 1, 0, 2, 3, 4, 5, 8, 7, 6, 12, -1, -1, 12, 12};
    if (cpu < 0) return fail("the ELF file names no processor architecture; give one with --arch");
    architecture_ = cpu < static_cast<int>(sizeof fromTag / sizeof fromTag[0]) ? fromTag[cpu] : 12;
    if (architecture_ < 0) return fail("the processor architecture (Tag_CPU_arch " + std::to_string(cpu) + ") cannot run modules");
  }
  if (architecture_ > 255) return fail("the architecture code does not fit its byte");
  // Mixing the two conventions would link without trouble here, but floating-point arguments would
  // be looked for in the wrong registers at run time.
  if (elf_.attribute(TAG_ABI_VFP_ARGS) == 1) {
    return fail("the module passes floating-point arguments in VFP registers; the host calls with the "
                "soft-float convention (build with -mfloat-abi=soft or softfp)");
  }
  // An explicit option of 0 or more wins; otherwise a positive FP attribute sets the flag.
  needsFpu_ = options_.needsFpu >= 0 ? options_.needsFpu : (elf_.attribute(TAG_FP_ARCH) > 0 ? 1 : 0);
  return true;
}

// The section table is built first, because the header states its size. The stream is then header,
// optional extension, configuration, section table, stored image and function names, in that order
// and without padding.
void Packer::writeStream(std::vector<uint8_t>* out) const {
  // Symbol names in order of first use, ARM, Thumb, then absolute imports.
  std::vector<std::string> names;
  std::map<std::string, uint16_t> index;
  // Gives a name the same number each time, so a function called from many places is stored once.
  auto nameIndex = [&](const std::string& name) {
    auto it = index.find(name);
    if (it != index.end()) return it->second;
    uint16_t i = static_cast<uint16_t>(names.size());
    names.push_back(name);
    index[name] = i;
    return i;
  };
  std::vector<uint8_t> table;
  auto section = [&](uint32_t type, const std::vector<uint8_t>& body) {
    append32(table, type);
    // The length covers the type and length words too: a body of 6 bytes is written as 14.
    append32(table, static_cast<uint32_t>(8 + body.size()));
    table.insert(table.end(), body.begin(), body.end());
  };
  // The import bodies are built before any section is written, since building them fills the name
  // list, and the names section goes first in the table.
  std::vector<uint8_t> importBodies[3];
  const std::vector<Import>* lists[3] = {&armImports_, &thumbImports_, &absoluteImports_};
  for (int k = 0; k < 3; k++) {
    std::vector<Import> sorted = *lists[k];
    std::sort(sorted.begin(), sorted.end(), [](const Import& a, const Import& b) { return a.offset < b.offset; });
    if (sorted.empty()) continue;
    append32(importBodies[k], static_cast<uint32_t>(sorted.size()));
    for (const Import& imp : sorted) {
      // The offset is split with its high half first: 0x12345 is written as 0x0001 and 0x2345,
      // followed by the name's number.
      append16(importBodies[k], imp.offset >> 16);
      append16(importBodies[k], imp.offset & 0xFFFF);
      append16(importBodies[k], nameIndex(imp.name));
    }
  }
  if (!names.empty()) {
    std::vector<uint8_t> body;
    // A 16-bit count comes first, then the names in number order, each ended by a zero byte.
    append16(body, static_cast<uint32_t>(names.size()));
    for (const std::string& n : names) {
      body.insert(body.end(), n.begin(), n.end());
      body.push_back(0);
    }
    section(SECTION_SYMBOL_NAMES, body);
  }
  if (!relocations_.empty()) {
    std::vector<uint8_t> body;
    append32(body, static_cast<uint32_t>(relocations_.size()));
    for (uint32_t r : relocations_) append32(body, r);
    section(SECTION_RELOCATIONS, body);
  }
  for (int k = 0; k < 3; k++) {
    // The three import section types are consecutive, so k must follow the order of lists above:
    // ARM, Thumb, absolute.
    if (!importBodies[k].empty()) section(SECTION_ARM_IMPORTS + static_cast<uint32_t>(k), importBodies[k]);
  }

  const bool extension = options_.version.hasExtension();
  const uint32_t configOffset = static_cast<uint32_t>(HEADER_SIZE + (extension ? EXTENSION_SIZE : 0));
  const uint32_t configSize = options_.hasConfig ? static_cast<uint32_t>(options_.config.size()) : 0;
  // Zero-fills the header, so fields that are not written below are 0.
  out->assign(configOffset, 0);
  // Points into the output vector. All header writes must come before the inserts below, which may
  // move its memory.
  uint8_t* h = out->data();
  write32(h + H_MAGIC, MODULE_MAGIC);
  write32(h + H_VERSION, options_.version.word());
  h[H_ARCH] = static_cast<uint8_t>(architecture_);
  h[H_NEEDS_FPU] = static_cast<uint8_t>(needsFpu_);
  write32(h + H_SECTION_TABLE_SIZE, static_cast<uint32_t>(table.size()));
  write32(h + H_FILE_IMAGE_SIZE, fileImageSize_);
  write32(h + H_IMAGE_SIZE, imageSize_);
  std::vector<uint8_t> trailing;
  if (!functionNames_.empty()) trailing = encodeFunctionNames(functionNames_);
  write32(h + H_TRAILING1_SIZE, static_cast<uint32_t>(trailing.size()));
  write32(h + H_ENTRY_OFFSET, entryOffset_);
  write32(h + H_CONFIG_OFFSET, configOffset);
  write32(h + H_CONFIG_SIZE, configSize);
  write32(h + H_LINK_BASE, base_);
  write32(h + H_TRAILING2_PRESENT, 0);
  write32(h + H_TRAILING2_SIZE, 0);
  if (extension) {
    // The extension starts with its own size, followed by the code size, where 0 stands for a
    // single block.
    write32(h + HEADER_SIZE, EXTENSION_SIZE);
    write32(h + HEADER_SIZE + 4, codeSize_);
  }
  if (configSize) out->insert(out->end(), options_.config.begin(), options_.config.end());
  out->insert(out->end(), table.begin(), table.end());
  // Only the stored part is written; the difference between the two image sizes in the header is
  // the tail that has no bytes here.
  out->insert(out->end(), image_.begin(), image_.end());
  out->insert(out->end(), trailing.begin(), trailing.end());
}

PackResult Packer::run() {
  PackResult result;
  if (options_.hasConfig) checkConfigValues(options_.config, &notes_);
  // Must be read before reportMissing, which names object files from it.
  if (!options_.linkMap.empty()) map_ = parseLinkMap(options_.linkMap);
  // The order matters: layOut sets the base and the image, splitCode sets the code size that
  // relocate tests against, and relocate fills the list reportMissing reads. The first failure
  // skips the rest.
  if (layOut() && splitCode() && relocate() && reportMissing() && properties()) {
    collectFunctionNames();
    writeStream(&result.stream);
    if (!compressStream(options_.compression, result.stream, &result.file, &error_)) {
      result.file.clear();
    } else {
      // The host detects the format from the first bytes; what it would
      // see must be what was written.
      StreamFormat seen = detectStreamFormat(result.file.data(), result.file.size());
      if (seen != options_.compression) {
        // A stored stream begins with the module header itself, so certain version, architecture
        // and FPU values can look like an LZMA header. This case gets its own message because
        // changing those values cures it.
        if (options_.compression == StreamFormat::STORED && seen == StreamFormat::LZMA) {
          fail("refusing to write a stored module the host would misread: with version word " +
               hex(options_.version.word()) + ", architecture code " + std::to_string(architecture_) +
               " and FPU flag " + std::to_string(needsFpu_) +
               ", its first 13 bytes pass the host's LZMA test (properties byte at most 225, dictionary size "
               "at most 0x900000, upper size bytes 0); use another version revision or architecture, or "
               "compress the module");
        } else {
          fail(std::string("the ") + streamFormatName(options_.compression) + " output would be read as " +
               streamFormatName(seen) + " by the host");
        }
        result.file.clear();
      }
    }
  }
  result.error = error_;
  result.notes = notes_;
  // After an error the stream is emptied as well, so no partial output is handed on; the notes are
  // kept in either case.
  if (!error_.empty()) result.stream.clear();
  return result;
}

}  // namespace

PackResult packModule(const ElfFile& elf, const PackOptions& options) { return Packer(elf, options).run(); }

}  // namespace ruq
