/*
 * Parses a module file into a ModuleInfo, prints that as text or JSON, and turns the text of a
 * crash report into image offsets with function names. readModule comes first: it unpacks the
 * file, walks the stream from front to back and hands the section table to readSections. Damage
 * that stops the walk makes it return false, while contradictions inside a readable module are
 * collected in problems. The formatters only read the finished ModuleInfo. On the crash side,
 * parseCrashText finds the offsets, and formatAddress explains one of them through
 * functionAndOffset.
 */
#include "dump.h"

#include <cctype>
#include <cxxabi.h>
#include <cstdlib>

#include <cstdarg>
#include <cstdio>

#include "compress.h"

namespace ruq {

namespace {

std::string hex8(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

const char* importKindName(uint32_t kind) {
  switch (kind) {
    case SECTION_ARM_IMPORTS: return "arm";
    case SECTION_THUMB_IMPORTS: return "thumb";
    case SECTION_ABSOLUTE_IMPORTS: return "absolute";
  }
  return "";
}

// Reads a stream front to back like the host's module reader.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& data) : data_(data) {}
  // Compares with the bytes that are left instead of adding to the position, so a huge count from
  // a damaged header cannot wrap around. A failed take moves nothing and leaves *out as it was.
  bool take(size_t count, const uint8_t** out) {
    if (count > data_.size() - position_) return false;
    *out = data_.data() + position_;
    position_ += count;
    return true;
  }
  size_t position() const { return position_; }

 private:
  // Held by reference: the pointers that take hands out lead into this vector, so it must outlive
  // them and keep its size.
  const std::vector<uint8_t>& data_;
  size_t position_ = 0;
};

// Walks the sections, each an 8-byte header (type, then a length that includes the header) and a
// body. A broken header or count ends the walk, since what follows cannot be relied on; a bad
// relocation or import is noted and the walk goes on. A section is listed only after its body has
// been read to the end.
void readSections(const uint8_t* table, uint32_t size, ModuleInfo* info) {
  bool haveNames = false;
  uint32_t at = 0;
  while (at < size) {
    if (size - at < 8) {
      info->problems.push_back("the section table ends inside a section header at " + hex8(at));
      return;
    }
    DumpSection section;
    section.type = read32(table + at);
    section.offset = at;
    section.length = read32(table + at + 4);
    if (section.type > SECTION_ABSOLUTE_IMPORTS) {
      info->problems.push_back("Unknown section type " + std::to_string(section.type) + " at " + hex8(at));
      return;
    }
    // A length under 8 would not even cover the header, and zero would keep the loop in place for
    // ever. The upper bound keeps the reads of the body inside the table.
    if (section.length < 8 || section.length > size - at) {
      info->problems.push_back(std::string("the ") + sectionTypeName(section.type) + " section at " + hex8(at) +
                               " has a length of " + std::to_string(section.length) +
                               ", outside the section table");
      return;
    }
    const uint8_t* body = table + at + 8;
    const uint32_t bodySize = section.length - 8;
    // The names body is a 16-bit count followed by that many zero-terminated strings; a symbol
    // number is an index into this list.
    if (section.type == SECTION_SYMBOL_NAMES) {
      if (bodySize < 2) {
        info->problems.push_back("Symbol table error: the symbol-names section has no count");
        return;
      }
      section.count = read16(body);
      info->names.clear();  // a second names section replaces the first
      uint32_t p = 2;
      for (uint32_t i = 0; i < section.count; i++) {
        std::string name;
        while (p < bodySize && body[p]) name.push_back(static_cast<char>(body[p++]));
        // The bytes ran out before the terminating zero, so the name is incomplete and is not
        // stored.
        if (p >= bodySize) {
          info->problems.push_back("Symbol table error: name " + std::to_string(i) + " runs past its section");
          return;
        }
        ++p;
        info->names.push_back(name);
      }
      haveNames = true;
    } else {
      const size_t recordSize = section.type == SECTION_RELOCATIONS ? 4 : IMPORT_RECORD_SIZE;
      if (bodySize < 4) {
        info->problems.push_back(std::string("the ") + sectionTypeName(section.type) + " section has no count");
        return;
      }
      section.count = read32(body);
      // Dividing the room avoids the overflow that count * recordSize could have. A relocation
      // body of 20 bytes has (20 - 4) / 4 = 4 entries at most.
      if (section.count > (bodySize - 4) / recordSize) {
        info->problems.push_back(std::string("the ") + sectionTypeName(section.type) + " section claims " +
                                 std::to_string(section.count) + " entries but holds fewer");
        return;
      }
      for (uint32_t i = 0; i < section.count; i++) {
        const uint8_t* r = body + 4 + i * recordSize;
        if (section.type == SECTION_RELOCATIONS) {
          uint32_t offset = read32(r);
          // The first test keeps the subtraction from wrapping. In a stored image of 0x100 bytes,
          // offset 0xFC is the last that leaves room for a word; 0xFD is reported. The offset is
          // added to the list in either case, so the dump still shows it.
          if (offset > info->fileImageSize || info->fileImageSize - offset < 4) {
            info->problems.push_back("relocation at image offset " + hex8(offset) + " lies outside the stored image");
          }
          info->relocations.push_back(offset);
          continue;
        }
        DumpImport imp;
        imp.kind = section.type;
        // The site is stored as two 16-bit halves, the high one first: 0x0001 and 0x2340 make
        // 0x00012340.
        imp.site = (static_cast<uint32_t>(read16(r)) << 16) | read16(r + 2);
        imp.symbol = read16(r + 4);
        // Names are resolved during the walk, so an import gets its name and slot only if a
        // symbol-names section came before it. Without one it stays unnamed, and the formatters
        // show its symbol number.
        if (haveNames && imp.symbol < info->names.size()) {
          imp.name = info->names[imp.symbol];
          imp.slot = exportSlotForName(imp.name.c_str());
        } else if (haveNames) {
          info->problems.push_back("import at " + hex8(imp.site) + " names symbol " + std::to_string(imp.symbol) +
                                   ", beyond the symbol-names section");
        }
        // Every kind patches four bytes: a word, an ARM branch or a Thumb pair.
        if (imp.site > info->fileImageSize || info->fileImageSize - imp.site < 4) {
          info->problems.push_back("import site " + hex8(imp.site) + " lies outside the stored image");
        }
        info->imports.push_back(imp);
      }
    }
    info->sections.push_back(section);
    at += section.length;
  }
}

// The attribute makes the compiler check the arguments against the format. One call adds at most
// 511 characters; longer text is cut there.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

void jsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  // Unsigned, because a negative char would pass the c < 0x20 test and print as eight hex digits,
  // too many for the buffer.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

// The order of the takes is the layout of the stream: header, optional extension, gap,
// configuration, section table, stored image, trailing blocks. When it returns false, *info holds
// whatever had been read up to then.
bool readModule(const std::vector<uint8_t>& file, ModuleInfo* info, std::string* error, size_t limit) {
  *info = ModuleInfo();
  info->fileSize = file.size();
  std::vector<uint8_t> stream;
  if (!decompressStream(file, &info->format, &stream, error, limit)) return false;
  info->streamSize = stream.size();
  Cursor in(stream);
  const uint8_t* h;
  if (!in.take(HEADER_SIZE, &h)) {
    *error = "the file is shorter than a module header";
    return false;
  }
  // Checked before any other field is used, so that a file of another kind gets this message and
  // not one about a strange size.
  if (read32(h + H_MAGIC) != MODULE_MAGIC) {
    *error = "Invalid RUQ file - incorrect data (no RUQM magic)";
    return false;
  }
  info->versionWord = read32(h + H_VERSION);
  info->version = decodeVersion(info->versionWord);
  info->architecture = h[H_ARCH];
  info->needsFpu = h[H_NEEDS_FPU];
  info->sectionTableSize = read32(h + H_SECTION_TABLE_SIZE);
  info->fileImageSize = read32(h + H_FILE_IMAGE_SIZE);
  info->imageSize = read32(h + H_IMAGE_SIZE);
  info->trailing1Size = read32(h + H_TRAILING1_SIZE);
  info->entryOffset = read32(h + H_ENTRY_OFFSET);
  info->configOffset = read32(h + H_CONFIG_OFFSET);
  info->configSize = read32(h + H_CONFIG_SIZE);
  info->linkBase = read32(h + H_LINK_BASE);
  info->trailing2Present = read32(h + H_TRAILING2_PRESENT);
  info->trailing2Size = read32(h + H_TRAILING2_SIZE);

  // The host rejects old-format versions other than 1.0 to 1.5 and moves
  // old modules other than 1.5 to 0x8000.
  if (!info->version.newFormat && (info->version.major != 1 || info->version.minor > 5)) {
    // Only noted, so a module that the host would reject can still be examined.
    info->problems.push_back("Application built for RUQ version " + info->version.text() +
                             ", which is not compatible with current version 1.5");
  }
  const uint8_t* p;
  if (info->version.hasExtension()) {
    info->hasExtension = true;
    if (!in.take(4, &p)) {
      *error = "the stream ends inside the header extension";
      return false;
    }
    // The length counts its own four bytes: 4 means that nothing follows, 8 that a full code size
    // does.
    info->extensionLength = read32(p);
    if (info->extensionLength > 4) {
      // At most four more bytes are taken. With a length of 6, n is 2 and the other two bytes of
      // the code size stay zero; what a longer extension holds beyond them is passed over by the
      // skip to the configuration offset.
      uint32_t n = info->extensionLength - 4 < 4 ? info->extensionLength - 4 : 4;
      if (!in.take(n, &p)) {
        *error = "the stream ends inside the header extension";
        return false;
      }
      uint8_t code[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < n; i++) code[i] = p[i];
      info->codeSize = read32(code);
    }
  }
  // Skips the gap before the configuration. The cursor cannot go back, so with an offset at or
  // before the current position the configuration is read from where the cursor stands.
  if (in.position() < info->configOffset && !in.take(info->configOffset - in.position(), &p)) {
    *error = "the stream ends before the configuration offset";
    return false;
  }
  if (!in.take(info->configSize, &p)) {
    *error = "the stream ends inside the embedded configuration";
    return false;
  }
  // The explicit length keeps zero bytes inside the configuration instead of ending the text at
  // the first one.
  info->config.assign(reinterpret_cast<const char*>(p), info->configSize);
  const uint8_t* table;
  // The pointer stays valid because the stream is not changed again; the table is parsed at the
  // end, after the rest of the stream has proved complete.
  if (!in.take(info->sectionTableSize, &table)) {
    *error = "the stream ends inside the section table";
    return false;
  }
  // The image is only stepped over: its contents are not needed, but its full size must be there.
  if (!in.take(info->fileImageSize, &p)) {
    *error = "the stream ends inside the image (Invalid RUQ file - read failed)";
    return false;
  }
  // Both 0 and 0xFFFFFFFF are taken as a missing first block, while the second block has a
  // presence field of its own.
  if (info->trailing1Size != 0 && info->trailing1Size != 0xFFFFFFFF) {
    if (!in.take(info->trailing1Size, &p)) {
      *error = "the stream ends inside trailing block 1";
      return false;
    }
    decodeFunctionNames(p, info->trailing1Size, &info->functions);
  }
  if (info->trailing2Present && !in.take(info->trailing2Size, &p)) {
    *error = "the stream ends inside trailing block 2";
    return false;
  }
  // From here on the stream is complete, and the sizes are checked against each other.
  // Contradictions become problems, not errors, so the formatters must still cope with them.
  if (info->imageSize < info->fileImageSize) {
    info->problems.push_back("the image size is smaller than the stored image");
  }
  if (info->codeSize > info->fileImageSize) {
    info->problems.push_back("the code size is larger than the stored image");
  }
  if (info->entryOffset >= info->imageSize) info->problems.push_back("the entry point lies outside the image");
  readSections(table, info->sectionTableSize, info);
  return true;
}

// C++ names as they were written: "Game::run()" rather than "_ZN4Game3runEv".
static std::string readableName(const std::string& name) {
  if (name.compare(0, 2, "_Z") != 0) return name;
  int status = 0;
  // Given no buffer, __cxa_demangle allocates the result with malloc, so it is released with free,
  // which accepts the null of a failed call. A name that cannot be demangled is returned
  // unchanged.
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : name;
  std::free(demangled);
  return out;
}

// Gives a place such as "Game::run()+0xA4", or an empty string when no function is found for the
// offset; callers test for that.
std::string functionAndOffset(const ModuleInfo& info, uint32_t offset) {
  const FunctionName* f = functionAt(info.functions, offset);
  if (!f) return "";
  char text[64];
  // Bit 0 of a function's offset is not part of its address and is masked off: for a function
  // stored as 0x101, offset 0x1A4 gives 0x1A4 - 0x100 = +0xA4.
  std::snprintf(text, sizeof text, "+0x%X", offset - (f->offset & ~1u));
  return readableName(f->name) + text;
}

namespace {

// Accepts a hex number with or without 0x and with blanks around it. *offset is written only on
// success.
bool parseHexOffset(std::string number, uint32_t* offset) {
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) number.pop_back();
  size_t first = number.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  number = number.substr(first);
  if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) number = number.substr(2);
  // Eight digits are the most that fit in 32 bits. A bare "0x" keeps its prefix above and then
  // fails on the x.
  if (number.empty() || number.size() > 8) return false;
  for (char c : number) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  *offset = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 16));
  return true;
}

// "which is 0x1a4 bytes from its load address": the number before the marker.
bool loadDistance(const std::string& line, uint32_t* offset) {
  const std::string marker = " bytes from its load address";
  size_t at = line.find(marker);
  if (at == std::string::npos || at == 0) return false;
  // Searches backwards from just before the marker for the space in front of the number; without
  // one, the number starts the line.
  size_t start = line.rfind(' ', at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return parseHexOffset(line.substr(start, at - start), offset);
}

// "game.ruq+0x1a4" at or after `from`: the offset and the module's file name
// before it; `from` moves past it.
bool modulePlace(const std::string& line, size_t* from, uint32_t* offset, std::string* module) {
  const std::string marker = ".ruq+0x";
  size_t at = line.find(marker, *from);
  if (at == std::string::npos) return false;
  size_t end = at + marker.size();
  size_t digits = end;
  while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) digits++;
  *from = digits;
  // The position has already moved past the digits, so even a failed match is not found again. No
  // digits, or more than eight, count as no place.
  if (digits == end || !parseHexOffset(line.substr(end, digits - end), offset)) return false;
  size_t start = at;
  // Walks back to the start of the file name, which ends at a blank, a colon, an opening bracket
  // or a quote: "(game.ruq+0x1a4" gives "game.ruq". Names with blanks are thus cut to their last
  // word.
  while (start > 0 && !std::isspace(static_cast<unsigned char>(line[start - 1])) && line[start - 1] != ':' &&
         line[start - 1] != '(' && line[start - 1] != '\'')
    start--;
  *module = line.substr(start, at + 4 - start);
  return true;
}

// Carriage returns go too, so reports with Windows line ends parse like the others.
std::string trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

// Tries each line for the two ways in which a report names a place. If none matches, the text may
// itself be a bare offset; failing that, memory exception lines give notes that tell the user what
// to supply. True can therefore mean notes without a single address, so callers must look at both
// lists.
bool parseCrashText(const std::string& text, std::vector<CrashAddress>* addresses, std::vector<std::string>* notes) {
  addresses->clear();
  notes->clear();
  std::vector<std::string> memoryLines;
  size_t from = 0;
  // The <= lets a last line without a newline be read. For that line end is text.size(), so from
  // becomes one more and the loop stops.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(from, end - from));
    from = end + 1;
    CrashAddress address;
    address.line = line;
    size_t at = 0;
    // This form is tried first and gives one address without a module name; other places on the
    // same line are then not looked for.
    if (loadDistance(line, &address.offset)) {
      addresses->push_back(address);
    } else if (modulePlace(line, &at, &address.offset, &address.module)) {
      // A line may name several places (an allocation site and its callers).
      do {
        // The variable is reused for each match: line stays, offset and module are overwritten,
        // and at remembers where the search goes on.
        addresses->push_back(address);
      } while (modulePlace(line, &at, &address.offset, &address.module));
    } else if (line.compare(0, 18, "Memory exception (") == 0) {
      memoryLines.push_back(line);
    }
  }
  if (addresses->empty()) {
    CrashAddress address;
    address.line = trimmed(text);
    // Only a text of one line is read as a bare number such as "0x1a4", trailing blanks allowed
    // but no newline.
    if (text.find('\n') == std::string::npos && parseHexOffset(text, &address.offset))
      addresses->push_back(address);
  }
  // With an address at hand the memory lines add nothing, so they are explained only when none was
  // found.
  if (addresses->empty()) {
    for (const std::string& line : memoryLines) {
      notes->push_back("'" + line + "' names the address the code tried to reach, not where the code was: the line "
                       "\"In the module: game.ruq+0x... (function+0x...)\" after it in the host's report (and in the "
                       "crash log) names the instruction; give that line, or the whole report or crash log");
    }
  }
  return !addresses->empty() || !notes->empty();
}

// Keeps the first address of the text; notes alone count as failure here, and *offset is then left
// alone.
bool parseCrashAddress(const std::string& text, uint32_t* offset) {
  std::vector<CrashAddress> addresses;
  std::vector<std::string> notes;
  if (!parseCrashText(text, &addresses, &notes) || addresses.empty()) return false;
  *offset = addresses.front().offset;
  return true;
}

std::string formatAddress(const ModuleInfo& info, const std::string& path, uint32_t offset) {
  std::string out;
  // The link address is the one the map file uses: with a link base of 0x8000, offset 0x1A4 is
  // shown as 0x000081A4.
  appendf(out, "%s: offset 0x%08X (link address 0x%08X)", path.c_str(), offset, info.linkBase + offset);
  std::string where = functionAndOffset(info, offset);
  if (!where.empty()) {
    out += " is in " + where + "\n";
  } else if (info.functions.empty()) {
    out += ": the module carries no function names (pack it with ruqpack --function-names, the default of "
           "add_ruq_module); look the link address up in the module's .map file\n";
  } else if (offset >= info.imageSize) {
    appendf(out, " lies outside the module's image (%u bytes): the crash was not in this module's code\n",
        info.imageSize);
  } else {
    out += " lies in no function of the module (data, or code without a symbol)\n";
  }
  return out;
}

// Writes the report from the header down to the problems. The two flags add the long lists, one
// row per call site and the relocation offsets; the totals are printed without them too.
std::string formatModuleText(const ModuleInfo& m, const std::string& path, bool listRelocations, bool listSites) {
  std::string out;
  appendf(out, "%s: %s, %zu bytes (%zu bytes of module data)\n", path.c_str(), streamFormatName(m.format), m.fileSize,
      m.streamSize);
  appendf(out, "header\n");
  appendf(out, "  version        0x%08X  %s (%s format)\n", m.versionWord, m.version.text().c_str(),
      m.version.newFormat ? "new" : "old");
  appendf(out, "  architecture   %d %s\n", m.architecture,
      architectureName(m.architecture)[0] ? architectureName(m.architecture) : "(unknown)");
  appendf(out, "  needs FPU      %s\n", m.needsFpu ? "yes" : "no");
  appendf(out, "  link base      0x%08X\n", m.linkBase);
  // Bit 0 of the entry tells Thumb from ARM and is masked out of the address: 0x101 with a link
  // base of 0x8000 is Thumb code at 0x8100.
  appendf(out, "  entry          offset 0x%08X (%s), address 0x%08X\n", m.entryOffset, (m.entryOffset & 1) ? "Thumb" : "ARM",
      m.linkBase + (m.entryOffset & ~1u));
  appendf(out, "  file image     %u bytes\n", m.fileImageSize);
  // An image smaller than its stored part is only noted as a problem by readModule, so the
  // subtraction is guarded against wrapping.
  appendf(out, "  image          %u bytes (%u zero-filled)\n", m.imageSize,
      m.imageSize > m.fileImageSize ? m.imageSize - m.fileImageSize : 0);
  if (m.hasExtension) {
    if (m.codeSize) {
      appendf(out, "  code size      %u bytes, data block %u bytes (extension length %u)\n", m.codeSize, m.imageSize - m.codeSize,
          m.extensionLength);
    } else {
      appendf(out, "  code size      0, one block (extension length %u)\n", m.extensionLength);
    }
  } else {
    appendf(out, "  code size      no header extension: one block\n");
  }
  appendf(out, "  config         offset 0x%X, %u bytes\n", m.configOffset, m.configSize);
  appendf(out, "  section table  %u bytes\n", m.sectionTableSize);
  // For block 1 this is the same test that readModule uses to decide whether it is there.
  if ((m.trailing1Size != 0 && m.trailing1Size != 0xFFFFFFFF) || m.trailing2Present) {
    appendf(out, "  trailing       block 1: %u bytes, block 2: %s%u bytes\n", m.trailing1Size,
        m.trailing2Present ? "" : "absent, ", m.trailing2Size);
  }
  if (m.configSize) {
    appendf(out, "configuration\n");
    size_t start = 0;
    // Prints the configuration line by line with an indent. A newline at the very end adds no
    // empty line, because start has then reached the size.
    while (start < m.config.size()) {
      size_t end = m.config.find('\n', start);
      if (end == std::string::npos) end = m.config.size();
      out += "  " + m.config.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  appendf(out, "sections\n");
  for (const DumpSection& s : m.sections) {
    appendf(out, "  0x%04X  %u %-22s %6u bytes  %u %s\n", s.offset, s.type, sectionTypeName(s.type), s.length, s.count,
        s.type == SECTION_SYMBOL_NAMES ? "names" : (s.type == SECTION_RELOCATIONS ? "offsets" : "imports"));
  }
  if (m.sections.empty()) appendf(out, "  (none)\n");
  size_t missing = 0;
  if (!m.imports.empty()) {
    // One line per name: its slot, how many sites call it, and its kinds.
    struct Use {
      std::string name;
      int slot;
      size_t sites;
      std::string kinds;
    };
    // A vector with a linear search keeps the names in the order in which they first appear in the
    // module.
    std::vector<Use> uses;
    for (const DumpImport& i : m.imports) {
      std::string name = i.name.empty() ? "(symbol " + std::to_string(i.symbol) + ", no names)" : i.name;
      Use* use = nullptr;
      for (Use& u : uses) use = u.name == name ? &u : use;
      if (!use) {
        uses.push_back({name, i.slot, 0, ""});
        // The pointer is good only until the next push_back, so it is looked up afresh for every
        // import.
        use = &uses.back();
        // Counted when a name first turns up, so missing is a number of names and not of call
        // sites.
        if (i.slot < 0) missing++;
      }
      use->sites++;
      std::string kind = importKindName(i.kind);
      // The plus signs on both sides make this a search for a whole kind: "arm" is found in
      // "+arm+thumb+" and not added twice.
      if (("+" + use->kinds + "+").find("+" + kind + "+") == std::string::npos) {
        use->kinds += (use->kinds.empty() ? "" : "+") + kind;
      }
    }
    appendf(out, "imports        %zu names, %zu call sites\n", uses.size(), m.imports.size());
    appendf(out, "  %-5s %-6s %-16s %s\n", "slot", "sites", "kind", "name");
    for (const Use& u : uses) {
      char slot[16];
      std::snprintf(slot, sizeof slot, "%d", u.slot);
      appendf(out, "  %-5s %-6zu %-16s %s%s\n", u.slot >= 0 ? slot : "-", u.sites, u.kinds.c_str(), u.name.c_str(),
          u.slot >= 0 ? "" : "  [not exported by this host]");
    }
  }
  if (listSites && !m.imports.empty()) {
    appendf(out, "call sites%s\n", m.functions.empty() ? " (the module carries no function names)" : "");
    appendf(out, "  %-9s %-10s  %-5s %s\n", "kind", "site", "slot", "name");
    for (const DumpImport& i : m.imports) {
      char slot[16];
      std::snprintf(slot, sizeof slot, "%d", i.slot);
      std::string name = i.name.empty() ? "(symbol " + std::to_string(i.symbol) + ", no names)" : i.name;
      // Uses the function table of the module; without a match the row just ends after the name.
      std::string where = functionAndOffset(m, i.site);
      // The temporary string behind the last c_str() lives until the end of this statement, long
      // enough for appendf to copy it.
      appendf(out, "  %-9s 0x%08X  %-5s %s%s%s\n", importKindName(i.kind), i.site, i.slot >= 0 ? slot : "-",
          name.c_str(), i.slot >= 0 ? "" : "  [not exported by this host]",
          where.empty() ? "" : ("  in " + where).c_str());
    }
  }
  appendf(out, "relocations    %zu\n", m.relocations.size());
  if (listRelocations) {
    for (size_t i = 0; i < m.relocations.size(); i++) {
      // Six offsets to a row: index 5 closes the first row, and the last offset closes its row
      // even if that is not full.
      appendf(out, "%s0x%08X", i % 6 == 0 ? "  " : " ", m.relocations[i]);
      if (i % 6 == 5 || i + 1 == m.relocations.size()) out += "\n";
    }
  }
  if (missing) appendf(out, "%zu import%s not exported by this host: the host will refuse to load the module\n", missing,
                   missing == 1 ? " is" : "s are");
  for (const std::string& problem : m.problems) out += "problem: " + problem + "\n";
  return out;
}

// Writes the same module as one JSON object, with imports and relocations listed in full. Offsets
// and sizes are decimal numbers here, as JSON has no hex form.
std::string formatModuleJson(const ModuleInfo& m, const std::string& path) {
  std::string out = "{\n  \"file\": ";
  jsonString(out, path);
  // Puts the comma before each member instead of after it, which works because "file" has already
  // been written as the first one.
  auto field = [&](const char* name, uint64_t value) {
    out += ",\n  \"";
    out += name;
    out += "\": " + std::to_string(value);
  };
  out += ",\n  \"format\": ";
  jsonString(out, streamFormatName(m.format));
  field("fileSize", m.fileSize);
  field("streamSize", m.streamSize);
  field("versionWord", m.versionWord);
  out += ",\n  \"version\": ";
  jsonString(out, m.version.text());
  out += std::string(",\n  \"versionFormat\": ") + (m.version.newFormat ? "\"new\"" : "\"old\"");
  field("architecture", static_cast<uint64_t>(m.architecture));
  out += ",\n  \"architectureName\": ";
  jsonString(out, architectureName(m.architecture));
  out += std::string(",\n  \"needsFpu\": ") + (m.needsFpu ? "true" : "false");
  field("linkBase", m.linkBase);
  field("entryOffset", m.entryOffset);
  out += std::string(",\n  \"entryThumb\": ") + ((m.entryOffset & 1) ? "true" : "false");
  field("fileImageSize", m.fileImageSize);
  field("imageSize", m.imageSize);
  out += std::string(",\n  \"headerExtension\": ") + (m.hasExtension ? "true" : "false");
  field("extensionLength", m.extensionLength);
  field("codeSize", m.codeSize);
  field("configOffset", m.configOffset);
  field("configSize", m.configSize);
  field("sectionTableSize", m.sectionTableSize);
  field("trailing1Size", m.trailing1Size);
  field("trailing2Present", m.trailing2Present);
  field("trailing2Size", m.trailing2Size);
  out += ",\n  \"config\": ";
  jsonString(out, m.config);
  out += ",\n  \"sections\": [";
  for (size_t i = 0; i < m.sections.size(); i++) {
    const DumpSection& s = m.sections[i];
    out += i ? ",\n    " : "\n    ";
    out += "{\"type\": " + std::to_string(s.type) + ", \"name\": ";
    jsonString(out, sectionTypeName(s.type));
    out += ", \"offset\": " + std::to_string(s.offset) + ", \"length\": " + std::to_string(s.length) +
           ", \"count\": " + std::to_string(s.count) + "}";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  out += m.sections.empty() ? "]" : "\n  ]";
  out += ",\n  \"imports\": [";
  for (size_t i = 0; i < m.imports.size(); i++) {
    const DumpImport& imp = m.imports[i];
    out += i ? ",\n    " : "\n    ";
    out += "{\"kind\": ";
    jsonString(out, importKindName(imp.kind));
    out += ", \"site\": " + std::to_string(imp.site) + ", \"symbol\": " + std::to_string(imp.symbol) + ", \"name\": ";
    // A missing name is null rather than an empty string, so a reader can tell it apart; slot and
    // function follow the same rule.
    if (imp.name.empty()) {
      out += "null";
    } else {
      jsonString(out, imp.name);
    }
    out += ", \"slot\": " + (imp.slot >= 0 ? std::to_string(imp.slot) : std::string("null"));
    out += std::string(", \"exported\": ") + (imp.slot >= 0 ? "true" : "false") + ", \"function\": ";
    std::string where = functionAndOffset(m, imp.site);
    if (where.empty()) {
      out += "null}";
    } else {
      jsonString(out, where);
      out += "}";
    }
  }
  out += m.imports.empty() ? "]" : "\n  ]";
  out += ",\n  \"relocations\": [";
  for (size_t i = 0; i < m.relocations.size(); i++) {
    out += (i ? ", " : "") + std::to_string(m.relocations[i]);
  }
  out += "],\n  \"problems\": [";
  // The same messages that the text report prints as "problem:" lines; the list is empty when
  // readModule noted nothing.
  for (size_t i = 0; i < m.problems.size(); i++) {
    out += i ? ", " : "";
    jsonString(out, m.problems[i]);
  }
  out += "]\n}\n";
  return out;
}

}  // namespace ruq
