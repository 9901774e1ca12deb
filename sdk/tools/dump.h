// ruqdump's work: what a .ruq module holds, read the way the host reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format.h"

namespace ruq {

struct DumpSection {
  uint32_t type = 0;
  uint32_t offset = 0;  // from the start of the section table
  uint32_t length = 0;
  uint32_t count = 0;
};

struct DumpImport {
  uint32_t kind = 0;  // SECTION_ARM_IMPORTS, SECTION_THUMB_IMPORTS or SECTION_ABSOLUTE_IMPORTS
  uint32_t site = 0;  // image offset
  uint32_t symbol = 0;
  std::string name;   // empty without a symbol-names section
  int slot = -1;      // the host's slot for the name, -1: not exported
};

struct ModuleInfo {
  StreamFormat format = StreamFormat::STORED;
  size_t fileSize = 0;
  size_t streamSize = 0;
  uint32_t versionWord = 0;
  Version version;
  int architecture = 0;
  int needsFpu = 0;
  uint32_t sectionTableSize = 0, fileImageSize = 0, imageSize = 0, trailing1Size = 0;
  uint32_t entryOffset = 0, configOffset = 0, configSize = 0, linkBase = 0;
  uint32_t trailing2Present = 0, trailing2Size = 0;
  bool hasExtension = false;
  uint32_t extensionLength = 0;
  uint32_t codeSize = 0;
  std::string config;
  std::vector<DumpSection> sections;
  std::vector<std::string> names;
  std::vector<uint32_t> relocations;
  std::vector<DumpImport> imports;
  // The functions' names, when the module carries them (trailing block 1).
  std::vector<FunctionName> functions;
  // What would make the host refuse or misread the module.
  std::vector<std::string> problems;
};

// False (with a message) when the file is not a readable module at all;
// defects the host would stop at are listed in `problems`.
bool readModule(const std::vector<uint8_t>& file, ModuleInfo* out, std::string* error,
                size_t limit = size_t(256) << 20);

// Imports appear once per name with their number of call sites; listSites
// adds every site, with the function around it when names are carried.
std::string formatModuleText(const ModuleInfo& info, const std::string& path, bool listRelocations,
                             bool listSites = false);
// "function+0x10": where an image offset lies, by the carried names; empty
// when the module carries none or no function holds the offset.
std::string functionAndOffset(const ModuleInfo& info, uint32_t offset);
// The image offset in what the user gave ruqdump --addr: a hexadecimal
// offset ("0x1a4", "1a4") or a line of the host's crash report that holds
// "which is 0x1a4 bytes from its load address". False when neither.
bool parseCrashAddress(const std::string& text, uint32_t* offset);
// Every module offset that the host's report lines in `text` name (one line,
// several, or a whole crash log): the "App caused ... which is 0x1a4 bytes
// from its load address" line, the location lines "In the module:
// game.ruq+0x1a4 (main+0x1c)" and "  called from game.ruq+0x40 (...)", and
// any other line naming "game.ruq+0x..." (the watchdog's, the heap check's);
// or `text` as one hexadecimal offset. Lines that name an address but no
// place in the code (the memory exception lines) add what they mean to
// `notes`. False when nothing in `text` is either.
struct CrashAddress {
  uint32_t offset = 0;
  std::string module;  // the module file the line names, empty when it names none
  std::string line;    // the line it came from, trimmed
};
bool parseCrashText(const std::string& text, std::vector<CrashAddress>* addresses, std::vector<std::string>* notes);
// What ruqdump --addr prints for one offset.
std::string formatAddress(const ModuleInfo& info, const std::string& path, uint32_t offset);
std::string formatModuleJson(const ModuleInfo& info, const std::string& path);

}  // namespace ruq
