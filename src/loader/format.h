// The module file as data: the header, the two version formats, the
// architecture table, image addresses and relocation. Nothing here reads a
// file, allocates or reports; the reader (module.cpp) does that.
#pragma once

#include <stdint.h>

constexpr uint32_t MODULE_MAGIC = 0x4D515552;  // "RUQM"
constexpr uint32_t MODULE_HEADER_SIZE = 64;
// A module path is a host path: as long as the platform allows.
constexpr uint32_t MODULE_PATH_SIZE = 4096;

// The interface this host implements, and the old-format versions it accepts.
constexpr uint32_t HOST_VERSION_MAJOR = 4;
constexpr uint32_t HOST_VERSION_MINOR = 25;
constexpr uint32_t HOST_VERSION_REVISION = 1;
constexpr uint32_t OLD_VERSION_MAJOR = 1;
constexpr uint32_t OLD_VERSION_LAST_MINOR = 5;
constexpr uint32_t OLD_FORMAT_LINK_BASE = 0x8000;

// A trailing block 1 size with this value (or 0) means there is none.
constexpr uint32_t TRAILING_ABSENT = 0xFFFFFFFF;

// The 64-byte header, field by field (little-endian in the file).
struct ModuleHeader {
  uint32_t magic;
  uint32_t version;
  uint8_t architecture;
  uint8_t needsFpu;
  uint32_t sectionTableSize;
  uint32_t fileImageSize;     // code and initialised data stored in the file
  uint32_t imageSize;         // in memory; the rest is zero-filled
  uint32_t trailing1Size;
  uint32_t entryOffset;
  uint32_t configOffset;      // stream offset of the embedded configuration
  uint32_t configSize;
  uint32_t linkBase;
  uint32_t trailing2Present;
  uint32_t trailing2Size;
};

ModuleHeader moduleHeaderParse(const uint8_t* bytes);
// The inverse, reserved fields zero (module writers and tests).
void moduleHeaderStore(const ModuleHeader& header, uint8_t* bytes);

struct ModuleVersion {
  bool newFormat;
  uint32_t major, minor, revision;
};

// Bits 16-23 set: major.minor.revision in bytes 2, 1, 0. Otherwise the old
// format: major in the bits from 12 up, minor in bits 0-7.
ModuleVersion moduleVersionDecode(uint32_t word);

// major.minor as one comparable number.
constexpr uint32_t versionOrder(uint32_t major, uint32_t minor) { return (major << 8) | (minor & 0xFF); }

// Header extension: present from 4.10 on.
constexpr uint32_t EXTENSION_FIRST_VERSION = versionOrder(4, 10);

// Processor families of the architecture codes.
constexpr int ARCHITECTURE_COUNT = 14;
enum Architecture : int32_t {
  ARCH_ARM4T = 0,
  ARCH_ARM4 = 1,
  ARCH_ARM5T = 2,
  ARCH_ARM6 = 5,
  ARCH_ARM6K = 6,
  ARCH_MIPS = 13,
};

// Whether a module built for `moduleCode` may run on a `deviceCode` device;
// codes outside the table are never compatible.
bool architectureCompatible(int32_t moduleCode, int32_t deviceCode);

// Warnings of the compatibility check (new-format modules).
enum CompatibilityWarning : uint32_t {
  WARN_MAJOR_DIFFERENT = 0x1,
  WARN_MINOR_GREATER = 0x2,
  WARN_ARCH_UNKNOWN = 0x4,
  WARN_ARCH_INCOMPATIBLE = 0x8,
  WARN_NO_FPU = 0x10,
};

struct CompatibilityFacts {
  ModuleVersion version;
  uint8_t moduleArchitecture;
  uint8_t needsFpu;
  bool versionCheckWaived;  // "PermitNewerGameVersion" or "ignore_version_mismatch"
  int32_t deviceArchitecture;  // device property 8; -1 counts as 0
  int32_t deviceFpu;           // device property 16
};

uint32_t compatibilityWarnings(const CompatibilityFacts& facts);

// Where the image lies: the executable block holds the image, or its first
// codeSize bytes, and the data block the rest. Addresses are the module's
// 32-bit view of the blocks (on ARM the blocks' own addresses).
struct ImageLayout {
  uint8_t* code;
  uint8_t* data;
  uint32_t codeSize;  // 0: everything in the executable block
  uint32_t imageSize;
  uint32_t codeAddress;
  uint32_t dataAddress;
  uint32_t linkBase;
};

// The `length` bytes at image offset `offset`: their place in the executable
// or data block and, in `address`, their module address. Null when they are
// not wholly inside one block of the image.
uint8_t* imageLocate(const ImageLayout& image, uint32_t offset, uint32_t length,
                     uint32_t* address);

// The run-time address for a link-time address stored in the image.
uint32_t relocatedAddress(const ImageLayout& image, uint32_t stored);

// Little-endian words at any alignment.
inline uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void writeLe32(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}
inline void writeLe16(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}
