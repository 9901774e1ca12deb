/*
 * Converts the 64-byte module header between bytes and fields, judges whether a module suits the
 * device and host, and translates image offsets and link-time addresses into places in memory. The
 * functions keep no state: the only shared data is the constant compatibility table, which
 * architectureCompatible reads for compatibilityWarnings. Loading parses the header first, since
 * the version word, sizes and link base that the other functions work on come from it.
 */
#include "loader/format.h"

#include <string.h>

namespace {

// Rows by module code: the device codes a module may run on, as bits. Later
// ARM families run the code of earlier ones (ARM4T code needs Thumb, so not
// on plain ARM4); ARM7 runs everything ARM; the other families only their own.
constexpr uint16_t bit(int code) { return uint16_t(1u << code); }
// Both ends are included: range(2, 8) sets bits 2 to 8, which is 0x1FC.
constexpr uint16_t range(int first, int last) {
  uint16_t bits = 0;
  for (int code = first; code <= last; code++) bits |= bit(code);
  return bits;
}
// Indexed by module code, so the row order must follow the codes. Sixteen bits hold all 14 device
// codes; a larger code set would need a wider type.
constexpr uint16_t compatibleDevices[ARCHITECTURE_COUNT] = {
    /* 0 ARM4T   */ uint16_t(bit(0) | range(2, 8) | bit(12)),
    /* 1 ARM4    */ uint16_t(range(0, 8) | bit(12)),
    /* 2 ARM5T   */ uint16_t(range(2, 8) | bit(12)),
    /* 3 ARM5TE  */ uint16_t(range(3, 8) | bit(12)),
    /* 4 ARM5TEJ */ uint16_t(range(3, 8) | bit(12)),
    /* 5 ARM6    */ uint16_t(range(5, 8) | bit(12)),
    /* 6 ARM6K   */ uint16_t(bit(6) | bit(12)),
    /* 7 ARM6T2  */ uint16_t(bit(7) | bit(12)),
    /* 8 ARM6Z   */ uint16_t(bit(8) | bit(12)),
    /* 9 X86     */ bit(9),
    /* 10 PPC    */ bit(10),
    /* 11 AMD64  */ bit(11),
    /* 12 ARM7   */ bit(12),
    /* 13 MIPS   */ 0,
};

}  // namespace

// Reads fixed offsets without checking the magic or any size, so the caller must supply all 64
// bytes and validate the result.
ModuleHeader moduleHeaderParse(const uint8_t* bytes) {
  ModuleHeader header;
  header.magic = readLe32(bytes + 0x00);
  header.version = readLe32(bytes + 0x04);
  header.architecture = bytes[0x0A];
  header.needsFpu = bytes[0x0B];
  header.sectionTableSize = readLe32(bytes + 0x10);
  header.fileImageSize = readLe32(bytes + 0x18);
  header.imageSize = readLe32(bytes + 0x1C);
  header.trailing1Size = readLe32(bytes + 0x24);
  header.entryOffset = readLe32(bytes + 0x28);
  header.configOffset = readLe32(bytes + 0x2C);
  header.configSize = readLe32(bytes + 0x30);
  header.linkBase = readLe32(bytes + 0x34);
  header.trailing2Present = readLe32(bytes + 0x38);
  header.trailing2Size = readLe32(bytes + 0x3C);
  return header;
}

void moduleHeaderStore(const ModuleHeader& header, uint8_t* bytes) {
  // Clears first, because the field writes below leave gaps, such as 0x08 and 0x14.
  memset(bytes, 0, MODULE_HEADER_SIZE);
  writeLe32(bytes + 0x00, header.magic);
  writeLe32(bytes + 0x04, header.version);
  bytes[0x0A] = header.architecture;
  bytes[0x0B] = header.needsFpu;
  writeLe32(bytes + 0x10, header.sectionTableSize);
  writeLe32(bytes + 0x18, header.fileImageSize);
  writeLe32(bytes + 0x1C, header.imageSize);
  writeLe32(bytes + 0x24, header.trailing1Size);
  writeLe32(bytes + 0x28, header.entryOffset);
  writeLe32(bytes + 0x2C, header.configOffset);
  writeLe32(bytes + 0x30, header.configSize);
  writeLe32(bytes + 0x34, header.linkBase);
  writeLe32(bytes + 0x38, header.trailing2Present);
  writeLe32(bytes + 0x3C, header.trailing2Size);
}

ModuleVersion moduleVersionDecode(uint32_t word) {
  ModuleVersion version;
  // A new-format major of 0 cannot be expressed: 0x00041901 gives 4.25.1, while 0x00001005 falls
  // to the old format as 1.5.
  version.newFormat = (word & 0x00FF0000) != 0;
  if (version.newFormat) {
    version.major = (word >> 16) & 0xFF;
    version.minor = (word >> 8) & 0xFF;
    version.revision = word & 0xFF;
  } else {
    version.major = word >> 12;
    version.minor = word & 0xFF;
    version.revision = 0;
  }
  return version;
}

bool architectureCompatible(int32_t moduleCode, int32_t deviceCode) {
  // Both checks must precede the lookup: one code indexes the table, the other is a shift count.
  if (moduleCode < 0 || moduleCode >= ARCHITECTURE_COUNT) return false;
  if (deviceCode < 0 || deviceCode >= ARCHITECTURE_COUNT) return false;
  return (compatibleDevices[moduleCode] & bit(deviceCode)) != 0;
}

uint32_t compatibilityWarnings(const CompatibilityFacts& facts) {
  uint32_t warnings = 0;
  const ModuleVersion& version = facts.version;
  // Against host 4.25, 4.26 warns of the minor and 3.9 or 5.0 of the major; 4.10 and 1.x pass. The
  // revision is not compared.
  if (!facts.versionCheckWaived && version.major != OLD_VERSION_MAJOR &&
      !(version.major == HOST_VERSION_MAJOR && version.minor <= HOST_VERSION_MINOR))
    warnings |= version.major != HOST_VERSION_MAJOR ? WARN_MAJOR_DIFFERENT : WARN_MINOR_GREATER;

  // An unknown code has no table row, so the device and FPU checks are skipped, but version
  // warnings are kept.
  if (facts.moduleArchitecture >= ARCHITECTURE_COUNT) return warnings | WARN_ARCH_UNKNOWN;
  int32_t device = facts.deviceArchitecture == -1 ? 0 : facts.deviceArchitecture;
  if (!architectureCompatible(facts.moduleArchitecture, device)) warnings |= WARN_ARCH_INCOMPATIBLE;
  if (facts.needsFpu && facts.deviceFpu == 0) warnings |= WARN_NO_FPU;
  return warnings;
}

uint8_t* imageLocate(const ImageLayout& image, uint32_t offset, uint32_t length,
                     uint32_t* address) {
  // Summed in 64 bits, so offset 0xFFFFFFFE with length 4 ends beyond the limit instead of
  // wrapping to 2.
  uint64_t end = uint64_t(offset) + length;
  if (image.codeSize == 0 || offset < image.codeSize) {
    uint32_t limit = image.codeSize == 0 ? image.imageSize : image.codeSize;
    // A range crossing from code to data is refused, as the blocks are not adjacent: with codeSize
    // 0x1000, offset 0xFFE and length 4 end at 0x1002.
    if (end > limit) return nullptr;
    if (address) *address = image.codeAddress + offset;
    return image.code + offset;
  }
  if (end > image.imageSize) return nullptr;
  uint32_t dataOffset = offset - image.codeSize;
  if (address) *address = image.dataAddress + dataOffset;
  return image.data + dataOffset;
}

uint32_t relocatedAddress(const ImageLayout& image, uint32_t stored) {
  // Compared in 64 bits: a link base near the top of the address space must
  // not wrap the boundary between code and data.
  if (image.codeSize == 0 || uint64_t(stored) < uint64_t(image.linkBase) + image.codeSize)
    return stored - image.linkBase + image.codeAddress;
  // With link base 0x8000 and code size 0x1000, stored 0x9010 becomes dataAddress + 0x10. The
  // 32-bit sum cannot have wrapped here, since stored is at least that large.
  return stored - (image.linkBase + image.codeSize) + image.dataAddress;
}
