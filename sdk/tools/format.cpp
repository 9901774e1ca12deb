/*
 * Converts between the module format's raw values and their readable forms: stream kinds, version
 * words, architecture codes, import names and the function-name block. Version::word and
 * decodeVersion mirror each other, as do encodeFunctionNames and decodeFunctionNames, so a layout
 * change in one must be made in the other. An import name goes through nameHash to a slot in the
 * export table, which is built once and then shared; functionAt searches a list such as
 * decodeFunctionNames fills.
 */
#include "format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ruq {

const char* sectionTypeName(uint32_t type) {
  switch (type) {
    case SECTION_SYMBOL_NAMES: return "symbol names";
    case SECTION_RELOCATIONS: return "relocations";
    case SECTION_ARM_IMPORTS: return "ARM branch imports";
    case SECTION_THUMB_IMPORTS: return "Thumb branch imports";
    case SECTION_ABSOLUTE_IMPORTS: return "absolute imports";
  }
  return "";
}

const char* streamFormatName(StreamFormat format) {
  switch (format) {
    case StreamFormat::STORED: return "stored";
    case StreamFormat::ZLIB: return "zlib";
    case StreamFormat::GZIP: return "gzip";
    case StreamFormat::LZMA: return "lzma";
  }
  return "";
}

StreamFormat detectStreamFormat(const uint8_t* data, size_t size) {
  if (size < 2) return StreamFormat::STORED;
  if (data[0] == 0x1F && data[1] == 0x8B) return StreamFormat::GZIP;
  const unsigned cmf = data[0];
  const unsigned flg = data[1];
  // A zlib header has method 8, a window code up to 7, no preset dictionary and a 16-bit value
  // divisible by 31: 0x78 0x9C passes, as 30876 = 31 * 996.
  if ((cmf >> 4) <= 7 && (cmf & 15) == 8 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0) {
    return StreamFormat::ZLIB;
  }
  // LZMA-alone: properties byte, dictionary size, 64-bit size whose upper
  // half must be 0 (an unknown size, all 0xFF, is not taken as LZMA).
  if (size < 13) return StreamFormat::STORED;
  const bool upperSizeZero = data[9] == 0 && data[10] == 0 && data[11] == 0 && data[12] == 0;
  if (upperSizeZero && data[0] <= 225 && read32(data + 1) <= 0x900000) return StreamFormat::LZMA;
  return StreamFormat::STORED;
}

uint32_t Version::word() const {
  // The fields are not masked, so each must already fit its bits. 4.25.1 becomes 0x00041901 and,
  // in the old format, 1.4 becomes 0x1004.
  if (newFormat) {
    return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) << 8) |
           static_cast<uint32_t>(revision);
  }
  return (static_cast<uint32_t>(major) << 12) | static_cast<uint32_t>(minor);
}

std::string Version::text() const {
  char buffer[48];
  if (newFormat) {
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d", major, minor, revision);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d.%d", major, minor);
  }
  return buffer;
}

Version decodeVersion(uint32_t word) {
  Version v;
  // A nonzero byte in bits 16-23 marks the new format. Bits 8-11 of an old word are ignored.
  if ((word >> 16) & 0xFF) {
    v.newFormat = true;
    v.major = static_cast<int>((word >> 16) & 0xFF);
    v.minor = static_cast<int>((word >> 8) & 0xFF);
    v.revision = static_cast<int>(word & 0xFF);
  } else {
    v.newFormat = false;
    v.major = static_cast<int>(word >> 12);
    v.minor = static_cast<int>(word & 0xFF);
    v.revision = 0;
  }
  return v;
}

namespace {

bool parseNumber(const std::string& text, size_t* pos, int limit, int* out) {
  size_t start = *pos;
  long value = 0;
  while (*pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
    value = value * 10 + (text[*pos] - '0');
    // Checked after each digit, so a long run of digits fails before value can overflow: with
    // limit 255, "256" stops at the 6.
    if (value > limit) return false;
    ++*pos;
  }
  if (*pos == start) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

bool parseVersion(const std::string& text, bool oldFormat, Version* out) {
  Version v;
  v.newFormat = !oldFormat;
  size_t pos = 0;
  // Old format: major in bits 12 and up (of the 16 that stay clear of the
  // new format's major byte), minor in bits 0-7.
  if (!parseNumber(text, &pos, oldFormat ? 15 : 255, &v.major)) return false;
  if (pos >= text.size() || text[pos] != '.') return false;
  ++pos;
  if (!parseNumber(text, &pos, 255, &v.minor)) return false;
  if (oldFormat) {
    v.revision = 0;
  } else {
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!parseNumber(text, &pos, 255, &v.revision)) return false;
    if (v.major == 0) return false;  // a zero major byte is the old format
  }
  if (pos != text.size()) return false;
  *out = v;
  return true;
}

namespace {
// The index is the header's code, so the order must stay. parseArchitecture needs the names in
// capitals, and a new entry also needs the bound 13 raised in both functions below.
const char* const architectureNames[] = {"ARM4T",  "ARM4",  "ARM5T", "ARM5TE", "ARM5TEJ",
                                         "ARM6",   "ARM6K", "ARM6T2", "ARM6Z", "X86",
                                         "PPC",    "AMD64", "ARM7",  "MIPS"};
}

const char* architectureName(int code) {
  if (code < 0 || code > 13) return "";
  return architectureNames[code];
}

int parseArchitecture(const std::string& text) {
  for (int code = 0; code <= 13; code++) {
    const char* name = architectureNames[code];
    size_t i = 0;
    while (name[i] && i < text.size() &&
           std::toupper(static_cast<unsigned char>(text[i])) == name[i]) {
      i++;
    }
    if (name[i] == 0 && i == text.size()) return code;
  }
  char* end = nullptr;
  // Base 0 takes 0x as hexadecimal and a leading 0 as octal: "010" is 8. Numbers from 14 to 255
  // pass although they have no name.
  long value = std::strtol(text.c_str(), &end, 0);
  if (!text.empty() && end && *end == 0 && value >= 0 && value <= 255) return static_cast<int>(value);
  return -1;
}

uint32_t nameHash(const char* name) {
  uint32_t h = 5381;
  for (const signed char* p = reinterpret_cast<const signed char*>(name); *p; ++p) {
    // The sign extension matters for bytes from 0x80 up: 0xE9 adds 0xFFFFFFE9, which is -23 modulo
    // 2^32, not 233.
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(*p));
  }
  return h;
}

const std::vector<ExportSlot>& exportTable() {
  static const std::vector<ExportSlot> table = {
#define RUQ_EGL(slot, name, flags) {slot, #name, flags},
#define RUQ_GLES(slot, name, flags) {slot, #name, flags},
#define RUQ_API(slot, name, flags) {slot, #name, flags},
#define RUQ_RESERVED(slot, flags) {slot, nullptr, flags},
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
  };
  return table;
}

int exportSlotForName(const char* name) {
  const uint32_t hash = nameHash(name);
  const std::vector<ExportSlot>& table = exportTable();
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    // Hashes are compared, not text, so of two names with equal hashes the later row wins. The
    // null test comes first because nameHash reads through its pointer.
    if (it->name && nameHash(it->name) == hash) return it->slot;
  }
  return -1;
}

std::vector<uint8_t> encodeFunctionNames(const std::vector<FunctionName>& functions) {
  std::vector<uint8_t> out;
  append32(out, FUNCTION_NAMES_MAGIC);
  append32(out, static_cast<uint32_t>(functions.size()));
  for (const FunctionName& f : functions) {
    append32(out, f.offset);
    append32(out, f.size);
    out.insert(out.end(), f.name.begin(), f.name.end());
    // The NUL is the only end mark, so a name must not contain one. "main" takes 8 + 4 + 1 = 13
    // bytes.
    out.push_back(0);
  }
  return out;
}

bool decodeFunctionNames(const uint8_t* data, size_t size, std::vector<FunctionName>* out) {
  out->clear();
  if (size < 8 || read32(data) != FUNCTION_NAMES_MAGIC) return false;
  const uint32_t count = read32(data + 4);
  size_t at = 8;
  for (uint32_t i = 0; i < count; i++) {
    // Nine bytes are two words and at least a NUL. The subtraction cannot wrap, as at never passes
    // size, and a count too large for the block fails here. Entries decoded before a failure stay
    // in out.
    if (size - at < 9) return false;
    FunctionName f;
    f.offset = read32(data + at);
    f.size = read32(data + at + 4);
    at += 8;
    size_t end = at;
    while (end < size && data[end]) end++;
    if (end == size) return false;
    f.name.assign(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    out->push_back(f);
  }
  return true;
}

const FunctionName* functionAt(const std::vector<FunctionName>& functions, uint32_t offset) {
  for (const FunctionName& f : functions) {
    uint32_t start = f.offset & ~1u;
    // With offset 0x189 and size 0x20 the function starts at 0x188, and 0x1A4 lies 0x1C into it.
    // Subtracting avoids an overflow of start + size; a size of 0 holds nothing.
    if (offset >= start && offset - start < f.size) return &f;
  }
  return nullptr;
}

}  // namespace ruq
