// The .ruq module file as the host reads it: the 64-byte header, the header
// extension, the section table and the import records; the host's format
// detection and name hash; the host's export table as this SDK knows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruq {

constexpr uint32_t MODULE_MAGIC = 0x4D515552;  // "RUQM"
constexpr size_t HEADER_SIZE = 64;
constexpr size_t EXTENSION_SIZE = 8;  // length word and code size

// Header field offsets.
enum HeaderField : size_t {
  H_MAGIC = 0x00,
  H_VERSION = 0x04,
  H_ARCH = 0x0A,
  H_NEEDS_FPU = 0x0B,
  H_SECTION_TABLE_SIZE = 0x10,
  H_FILE_IMAGE_SIZE = 0x18,
  H_IMAGE_SIZE = 0x1C,
  H_TRAILING1_SIZE = 0x24,
  H_ENTRY_OFFSET = 0x28,
  H_CONFIG_OFFSET = 0x2C,
  H_CONFIG_SIZE = 0x30,
  H_LINK_BASE = 0x34,
  H_TRAILING2_PRESENT = 0x38,
  H_TRAILING2_SIZE = 0x3C,
};

enum SectionType : uint32_t {
  SECTION_SYMBOL_NAMES = 0,
  SECTION_RELOCATIONS = 1,
  SECTION_ARM_IMPORTS = 2,
  SECTION_THUMB_IMPORTS = 3,
  SECTION_ABSOLUTE_IMPORTS = 4,
};
const char* sectionTypeName(uint32_t type);  // "" for an unknown type

constexpr size_t IMPORT_RECORD_SIZE = 6;

// The stream formats the host's detection tells apart.
enum class StreamFormat { STORED = 1, ZLIB = 2, GZIP = 3, LZMA = 4 };
const char* streamFormatName(StreamFormat format);
// The host's automatic detection, on the first bytes of a file (13 are
// enough): gzip magic, the zlib header test, then the LZMA-alone test.
StreamFormat detectStreamFormat(const uint8_t* data, size_t size);

// The runtime interface version of a module.
struct Version {
  bool newFormat = true;  // major/minor/revision in bits 16-23/8-15/0-7
  int major = 4;
  int minor = 25;
  int revision = 1;
  uint32_t word() const;
  std::string text() const;  // "4.25.1", or "1.4" for the old format
  // Whether the host reads a header extension for this version.
  bool hasExtension() const { return newFormat && (major > 4 || (major == 4 && minor >= 10)); }
};
Version decodeVersion(uint32_t word);
// "4.25.1" (new format) or, with oldFormat, "1.4". False on bad text.
bool parseVersion(const std::string& text, bool oldFormat, Version* out);

// Architecture codes of the header, 0 to 13; "" for any other code.
const char* architectureName(int code);
// A name ("ARM6", case-insensitive) or a number; -1 when unknown.
int parseArchitecture(const std::string& text);

// djb2 over the bytes taken as signed values: the hash the host binds
// imports by.
uint32_t nameHash(const char* name);

// One slot of the host's export table.
struct ExportSlot {
  int slot;
  const char* name;  // null for a reserved slot
  uint8_t flags;
};
const std::vector<ExportSlot>& exportTable();
// The slot the host binds a name to: it walks its index from the highest
// slot down and takes the first slot with the same hash. -1 when none.
int exportSlotForName(const char* name);

// The functions' names a module may carry in trailing block 1, which the
// host reads and drops: "RQFN", a 32-bit count, then per function its image
// offset (Thumb bit included) and size as 32-bit words and its NUL-terminated
// name, in order of offset.
constexpr uint32_t FUNCTION_NAMES_MAGIC = 0x4E465152;  // "RQFN"
struct FunctionName {
  uint32_t offset = 0;
  uint32_t size = 0;
  std::string name;
};
std::vector<uint8_t> encodeFunctionNames(const std::vector<FunctionName>& functions);
// False when the block is not a function-name block or is damaged.
bool decodeFunctionNames(const uint8_t* data, size_t size, std::vector<FunctionName>* out);
// The function holding an image offset, or null.
const FunctionName* functionAt(const std::vector<FunctionName>& functions, uint32_t offset);

// Little-endian access.
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace ruq
