// Module files made in memory for the reader's tests and the fuzz seeds: a
// header, an optional header extension, the embedded configuration, the
// section table, the file image and the trailing blocks, in stream order.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "loader/format.h"
#include "loader/module.h"

namespace testmodule {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
}
inline void put16(Bytes& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

// The size word counts its own 8-byte header as well as the body: one relocation has a body of 8
// bytes (count and offset), so its section states 16.
inline Bytes section(uint32_t type, const Bytes& body) {
  Bytes out;
  put32(out, type);
  put32(out, uint32_t(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A name's position in this list is the index that an Import's symbol field holds. The count takes
// 16 bits here, against 32 in the other sections.
inline Bytes symbolNames(const std::vector<std::string>& names) {
  Bytes body;
  put16(body, uint16_t(names.size()));
  for (const std::string& name : names) {
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
  }
  return section(0, body);
}

inline Bytes relocations(const std::vector<uint32_t>& offsets) {
  Bytes body;
  put32(body, uint32_t(offsets.size()));
  for (uint32_t offset : offsets) put32(body, offset);
  return section(1, body);
}

struct Import {
  uint32_t site;
  uint16_t symbol;
};

// type 2 ARM branch, 3 Thumb branch, 4 absolute
inline Bytes imports(uint32_t type, const std::vector<Import>& records) {
  Bytes body;
  put32(body, uint32_t(records.size()));
  for (const Import& record : records) {
    // The site goes out high half first although each half is little-endian: site 0x00012345
    // becomes 01 00 45 23, where put32 would give 45 23 01 00. A record takes 6 bytes, with no
    // padding after the symbol.
    put16(body, uint16_t(record.site >> 16));
    put16(body, uint16_t(record.site));
    put16(body, record.symbol);
  }
  return section(type, body);
}

struct Module {
  uint32_t version = 0x00041901;  // 4.25.1
  uint8_t architecture = 5;       // ARM6
  uint8_t needsFpu = 0;
  uint32_t linkBase = 0x10000;
  uint32_t entryOffset = 0;
  uint32_t imageSize = 0;         // 0: the file image's size
  uint32_t extensionLength = 8;   // written for versions from 4.10 on, as the reader expects
  uint32_t codeSize = 0;
  uint32_t padding = 0;           // bytes between the header (and extension) and the configuration
  std::string config;
  Bytes sections;
  Bytes image;
  Bytes trailing1;
  Bytes trailing2;

  void add(const Bytes& more) { sections.insert(sections.end(), more.begin(), more.end()); }
  // Growing the image adds zero bytes up to the end of the word. A later resize with a fill value
  // therefore reaches only the bytes after that, while an earlier one leaves its fill around the
  // words.
  void word(uint32_t offset, uint32_t value) {
    if (image.size() < offset + 4) image.resize(offset + 4);
    for (int i = 0; i < 4; i++) image[offset + i] = uint8_t(value >> (8 * i));
  }

  bool extension() const {
    ModuleVersion decoded = moduleVersionDecode(version);
    return decoded.newFormat && versionOrder(decoded.major, decoded.minor) >= EXTENSION_FIRST_VERSION;
  }

  Bytes bytes() const {
    bool extension = this->extension();
    // The length counts its own 4-byte field: 8 gives 4 + 4 bytes, and 4 gives the length field
    // alone. configOffset is built on this sum, so it has to match what is pushed after the
    // header.
    uint32_t extensionBytes = extension ? 4 + (extensionLength > 4 ? extensionLength - 4 : 0) : 0;
    ModuleHeader header = {};
    header.magic = MODULE_MAGIC;
    header.version = version;
    header.architecture = architecture;
    header.needsFpu = needsFpu;
    header.sectionTableSize = uint32_t(sections.size());
    header.fileImageSize = uint32_t(image.size());
    header.imageSize = imageSize ? imageSize : uint32_t(image.size());
    header.trailing1Size = trailing1.empty() ? TRAILING_ABSENT : uint32_t(trailing1.size());
    header.entryOffset = entryOffset;
    header.configOffset = MODULE_HEADER_SIZE + extensionBytes + padding;
    header.configSize = uint32_t(config.size());
    header.linkBase = linkBase;
    header.trailing2Present = trailing2.empty() ? 0 : 1;
    header.trailing2Size = uint32_t(trailing2.size());
    Bytes out(MODULE_HEADER_SIZE);
    moduleHeaderStore(header, out.data());
    if (extension) {
      put32(out, extensionLength);
      Bytes code;
      put32(code, codeSize);
      // A length from 5 to 7 cuts the code size short: 6 writes just its two low bytes.
      for (uint32_t i = 0; i < 4 && i + 4 < extensionLength; i++) out.push_back(code[i]);
      for (uint32_t i = 8; i < extensionLength; i++) out.push_back(0xEE);
    }
    out.insert(out.end(), padding, 0xCC);
    out.insert(out.end(), config.begin(), config.end());
    out.insert(out.end(), sections.begin(), sections.end());
    out.insert(out.end(), image.begin(), image.end());
    out.insert(out.end(), trailing1.begin(), trailing1.end());
    out.insert(out.end(), trailing2.begin(), trailing2.end());
    return out;
  }
};

// Stream bytes from memory, as the decompressed stream would deliver them.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Hands over what is left when less than count remains, and 0 at the end, which is how a cut
// stream shows itself to the loader.
inline int32_t sourceRead(void* buffer, int32_t count, void* context) {
  auto* source = static_cast<Source*>(context);
  size_t available = source->size - source->position;
  size_t n = size_t(count) < available ? size_t(count) : available;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) memcpy(buffer, source->data + source->position, n);
  source->position += n;
  return int32_t(n);
}

// The Source lives in this stack frame, so it serves this one load. The caller gives the
// descriptor back with moduleRelease.
inline ModuleDescriptor* load(const Bytes& bytes, const char* path = "test.ruq") {
  Source source = {bytes.data(), bytes.size(), 0};
  return moduleLoadFrom(path, sourceRead, &source);
}

}  // namespace testmodule
