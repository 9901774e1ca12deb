#include "loader/link.h"

#include "core/arm_rules.h"
#include <stdlib.h>
#include <string.h>

#include "core/arm_rules.h"
#include "diag/message.h"
#include "loader/records.h"
#include "memory/memory.h"

DeviceClass deviceClassOf(int32_t architecture) {
  return architecture == ARCH_ARM4T || architecture == ARCH_ARM4 ? DeviceClass::ARMv4
                                                                 : DeviceClass::ARMv5;
}

// Import entry layouts, by device class and switching:
//
//   ARMv5, off (8):   E51FF004  ldr pc, [pc, #-4]     ; the function word behind
//                     function
//   ARMv5, on (16):   E59FC000  ldr r12, [pc, #0]     ; r12 = function
//                     E59FF000  ldr pc, [pc, #0]      ; jump to the thunk
//                     function, thunk
//   ARMv4, off (16):  4778      bx pc (Thumb)         ; Thumb callers enter at 0
//                     46C0      nop (Thumb)
//                     E59FC000  ldr r12, [pc, #0]     ; ARM callers enter at 4
//                     E12FFF1C  bx r12
//                     function
//   ARMv4, on (20):   4778, 46C0, E59FC000, E59FF000, function, thunk
//
// ARMv5 callers of either state enter at 0, Thumb ones by BLX.
namespace {

constexpr uint32_t LDR_PC_MINUS_4 = 0xE51FF004;  // ldr pc, [pc, #-4]
constexpr uint32_t BX_R12 = 0xE12FFF1C;          // bx r12
constexpr uint16_t THUMB_BX_PC = 0x4778;         // bx pc
constexpr uint16_t THUMB_NOP = 0x46C0;           // mov r8, r8

}  // namespace

uint32_t importEntrySize(LinkMode mode) {
  if (mode.deviceClass == DeviceClass::ARMv5) return mode.switching ? ENTRY_SIZE : 8;
  return mode.switching ? 20 : 16;
}

uint32_t importEntryArmOffset(LinkMode mode) { return mode.deviceClass == DeviceClass::ARMv4 ? 4 : 0; }

uint32_t importAreaSize(LinkMode mode) {
  return EXPORT_COUNT * importEntrySize(mode) + (mode.switching ? DYNAMIC_AREA_SIZE : 0);
}

void importEntryWrite(uint8_t* entry, LinkMode mode, uint32_t function, uint32_t thunk) {
  armRuleWordAligned(entry);
  uint8_t* p = entry;
  if (mode.deviceClass == DeviceClass::ARMv4) {
    writeLe16(p, THUMB_BX_PC);
    writeLe16(p + 2, THUMB_NOP);
    p += 4;
  }
  if (mode.switching) {
    writeLe32(p, ENTRY_LOAD_R12);
    writeLe32(p + 4, ENTRY_LOAD_PC);
    writeLe32(p + 8, function);
    writeLe32(p + 12, thunk);
  } else if (mode.deviceClass == DeviceClass::ARMv4) {
    writeLe32(p, ENTRY_LOAD_R12);
    writeLe32(p + 4, BX_R12);
    writeLe32(p + 8, function);
  } else {
    writeLe32(p, LDR_PC_MINUS_4);
    writeLe32(p + 4, function);
  }
}

// ARM B/BL/BLX (A1): cond(31:28) 101(27:25) L(24) imm24(23:0); the target is
// the instruction's address + 8 + imm24 * 4. BLX immediate is 1111 101 H imm24
// with H the halfword bit. Only forward offsets below 32 MB count as in reach,
// so the test is "offset >> 25 == 0" on the unsigned offset.
bool armBranchLink(uint32_t* word, uint32_t site, uint32_t function, uint32_t entry, LinkMode mode) {
  bool thumb = function & 1;
  uint32_t target = function & ~1u;
  uint32_t offset = target - site - 8;
  bool near = (offset >> 25) == 0;
  bool viaEntry = mode.switching || !near || (mode.deviceClass == DeviceClass::ARMv4 && thumb);

  if (!viaEntry && thumb) {
    // BLX to Thumb code exists only as the unconditional form, and the target
    // must then be word-aligned, since H (bit 24) stays 0.
    if ((*word >> 24) == 0xEB && (target & 2) == 0) {
      *word = 0xFA000000 | ((offset >> 2) & 0xFFFFFF);  // blx <target>
      return true;
    }
    viaEntry = true;
  }
  if (!viaEntry) {
    *word = (*word & 0xFF000000) | ((offset >> 2) & 0xFFFFFF);  // keep cond and opcode
    return true;
  }
  uint32_t armEntry = entry + importEntryArmOffset(mode);
  offset = armEntry - site - 8;
  if ((offset >> 25) != 0) return false;
  *word = (*word & 0xFF000000) | ((offset >> 2) & 0xFFFFFF);
  return true;
}

// Thumb BL pair (T1, ARMv4T form): first halfword 11110 imm11 (offset bits
// 22:12), second 11111 imm11 (bits 11:1); target = address + 4 + h * 2 with
// h the 22-bit halfword offset. BLX (to ARM) has 11101 as second prefix,
// i.e. bit 12 of the second halfword clear, and a word-aligned target.
bool thumbBranchLink(uint16_t* first, uint16_t* second, uint32_t site, uint32_t function,
                     uint32_t entry, LinkMode mode) {
  bool thumb = function & 1;
  uint32_t target = function & ~1u;
  uint32_t h = (target - site - 4) >> 1;
  bool near = (h >> 21) == 0 && !(mode.deviceClass == DeviceClass::ARMv4 && !thumb);

  bool blx;
  if (mode.switching || !near) {
    // The entry at offset 0: Thumb code on ARMv4 (bx pc), ARM code on ARMv5.
    h = (entry - site - 4) >> 1;
    if ((h >> 21) != 0) return false;
    blx = mode.deviceClass == DeviceClass::ARMv5;
  } else {
    blx = !thumb;
  }

  if (blx && (h & 1)) h += 1;
  *first = uint16_t((*first & 0xF800) | ((h >> 11) & 0x7FF));
  if (blx)
    *second = uint16_t((*second & 0xE800) | (h & 0x7FF));  // bit 12 clear: BLX suffix
  else
    *second = uint16_t((*second & 0xF800) | (h & 0x7FF));
  return true;
}

uint32_t absoluteLink(uint32_t function, uint32_t entry, LinkMode mode) {
  if (mode.switching || mode.deviceClass == DeviceClass::ARMv4)
    return entry + importEntryArmOffset(mode);
  return function;  // Thumb bit kept
}

void exportIndexBuild(ExportIndex* index, const uint32_t* hashes) {
  for (ExportIndexEntry*& head : index->buckets) head = nullptr;
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    ExportIndexEntry& entry = index->entries[slot];
    ExportIndexEntry*& head = index->buckets[hashes[slot] & (EXPORT_INDEX_BUCKETS - 1)];
    entry.slot = uint16_t(slot);
    entry.next = head;
    head = &entry;
  }
}

int exportIndexFind(const ExportIndex* index, const uint32_t* hashes, uint32_t hash) {
  for (const ExportIndexEntry* entry = index->buckets[hash & (EXPORT_INDEX_BUCKETS - 1)]; entry;
       entry = entry->next)
    if (hashes[entry->slot] == hash) return entry->slot;
  return -1;
}

void importEntriesWrite(uint8_t* area, const ExportTable& table, LinkMode mode) {
  uint32_t size = importEntrySize(mode);
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    HostFunction function = table.functions[slot];
    uint32_t thunk = 0;
    if (mode.switching) {
      uint8_t flags = table.flags[slot];
      // The placeholders take every argument list there is, so they always
      // get the full call.
      bool shortCall = (flags & EXPORT_SHORT) && !exportIsPlaceholder(function);
      const void* code = thunkFor(stackSwitchEnabled(), flags & EXPORT_RESULT_SIZE, shortCall,
                                  (flags & EXPORT_LIGHT) != 0);
      thunk = uint32_t(reinterpret_cast<uintptr_t>(code));
    }
    importEntryWrite(area + slot * size, mode, moduleAddress(function), thunk);
  }
}

const char* const MODULE_INCORRECT_DATA = "Invalid RUQ file - incorrect data";

int moduleIncorrectData() {
  errorMessageAndBreak("%s", MODULE_INCORRECT_DATA);
  return 1;
}

namespace {

int incorrectData() { return moduleIncorrectData(); }

int symbolNamesRead(LinkContext& context, const uint8_t* section, uint32_t length) {
  if (length < SECTION_HEADER_SIZE + 2) return incorrectData();
  uint32_t count = readLe16(section + 8);
  const char* names = reinterpret_cast<const char*>(section);
  // Two arrays in one block: hashes, then the names' offsets.
  auto* hashes = static_cast<uint32_t*>(loaderInternalAlloc((count ? count : 1) * 2 * sizeof(uint32_t)));
  if (!hashes) return 1;
  uint32_t* offsets = hashes + count;
  uint32_t position = SECTION_HEADER_SIZE + 2;
  for (uint32_t i = 0; i < count; i++) {
    const void* nul = position < length ? memchr(names + position, 0, length - position) : nullptr;
    if (!nul) {
      loaderInternalFree(hashes);
      errorMessageAndBreak("Symbol table error");
      return 1;
    }
    uint32_t nameLength = uint32_t(static_cast<const char*>(nul) - (names + position));
    hashes[i] = nameHashN(names + position, nameLength);
    offsets[i] = uint32_t(names + position - context.symbols.base);
    position += nameLength + 1;
  }
  loaderInternalFree(context.symbols.hashes);
  context.symbols.present = true;
  context.symbols.count = count;
  context.symbols.hashes = hashes;
  context.symbols.nameOffsets = offsets;
  return 0;
}

int relocationsApply(LinkContext& context, const uint8_t* section, uint32_t length) {
  if (length < SECTION_HEADER_SIZE + 4) return incorrectData();
  uint32_t count = readLe32(section + 8);
  if (uint64_t(count) * 4 > length - 12) return incorrectData();
  const uint8_t* record = section + 12;
  for (uint32_t i = 0; i < count; i++, record += 4) {
    uint8_t* word = imageLocate(context.image, readLe32(record), 4, nullptr);
    if (!word) return incorrectData();
    writeLe32(word, relocatedAddress(context.image, readLe32(word)));
  }
  return 0;
}

// The names of one section's unresolved imports, each on its own line.
struct MissingList {
  char* text;
  uint32_t length;
  int32_t count;
};

// 0, or 1 when the list cannot be allocated.
int missingAdd(MissingList& missing, const char* name) {
  if (!missing.text) {
    missing.text = static_cast<char*>(ruqMallocOS(MISSING_LIST_SIZE, 1));
    if (!missing.text) return 1;
    missing.text[0] = 0;
  }
  // A name already in the list, even inside a longer one, is not counted
  // again. The empty name is in every list; it is counted, or a module whose
  // only missing import has no name would load with that site unbound.
  if (*name && strstr(missing.text, name)) return 0;
  missing.count++;
  size_t nameLength = strlen(name);
  // Past 896 characters the list is no longer extended; a name that would not
  // fit in the 1024 bytes is left out of it too, though still counted.
  if (missing.length <= MISSING_LIST_EXTEND_LIMIT &&
      missing.length + nameLength + 2 <= MISSING_LIST_SIZE) {
    memcpy(missing.text + missing.length, name, nameLength);
    missing.length += uint32_t(nameLength);
    missing.text[missing.length++] = '\n';
    missing.text[missing.length] = 0;
  }
  return 0;
}

int importsApply(LinkContext& context, const uint8_t* section, uint32_t length, SectionType type) {
  if (length < SECTION_HEADER_SIZE + 4) return incorrectData();
  uint32_t count = readLe32(section + 8);
  if (uint64_t(count) * IMPORT_RECORD_SIZE > length - 12) return incorrectData();

  const SymbolNames& symbols = context.symbols;
  const LinkMode mode = context.mode;
  uint32_t entrySize = importEntrySize(mode);
  MissingList missing = {};
  int result = 0;
  const uint8_t* record = section + 12;
  for (uint32_t i = 0; i < count && result == 0; i++, record += IMPORT_RECORD_SIZE) {
    uint32_t siteOffset = uint32_t(readLe16(record)) << 16 | readLe16(record + 2);
    uint32_t symbol = readLe16(record + 4);
    uint32_t site;
    uint8_t* where = imageLocate(context.image, siteOffset, 4, &site);
    if (!where || (symbols.present && symbol >= symbols.count)) {
      result = incorrectData();
      break;
    }

    int slot = symbols.present ? exportIndexFind(context.index, context.table->hashes,
                                                 symbols.hashes[symbol])
                               : -1;
    if (slot < 0) {
      if (!symbols.present) {
        missing.count++;
      } else if (missingAdd(missing, symbols.base + symbols.nameOffsets[symbol]) != 0) {
        result = 1;
      }
      continue;
    }

    if ((context.table->flags[slot] & EXPORT_GL) && context.table == &exportTable && exportTable.glPending) {
      // The module uses OpenGL ES: its libraries are opened now, and the
      // entries written before them take their functions.
      exportTableBindGL();
      if (context.entries) importEntriesWrite(context.entries, exportTable, mode);
    }
    uint32_t function = moduleAddress(context.table->functions[slot]);
    uint32_t entry = context.entryArea + uint32_t(slot) * entrySize;
    if (type == SECTION_ARM_IMPORTS) {
      uint32_t word = readLe32(where);
      if (!armBranchLink(&word, site, function, entry, mode)) {
        uint32_t armEntry = entry + importEntryArmOffset(mode);
        errorMessageAndBreak("ARM relocation out of range! %p -> %p ",
                             reinterpret_cast<void*>(uintptr_t(site)),
                             reinterpret_cast<void*>(uintptr_t(armEntry)));
        result = 1;
      } else {
        writeLe32(where, word);
      }
    } else if (type == SECTION_THUMB_IMPORTS) {
      if (context.deviceArchitecture == ARCH_ARM4) {
        errorMessageAndBreak("This ruq image contains thumb code, it cannot run on a ARM4 processor");
        result = 1;
        break;
      }
      uint16_t first = readLe16(where), second = readLe16(where + 2);
      if (!thumbBranchLink(&first, &second, site, function, entry, mode)) {
        errorMessageAndBreak("Thumb relocation out of range! %p -> %p ",
                             reinterpret_cast<void*>(uintptr_t(site)),
                             reinterpret_cast<void*>(uintptr_t(entry)));
        result = 1;
      } else {
        writeLe16(where, first);
        writeLe16(where + 2, second);
      }
    } else {
      writeLe32(where, absoluteLink(function, entry, mode));
    }
  }

  if (result == 0 && missing.count != 0) {
    if (symbols.present)
      errorMessageAndBreak("Error loading ruq!\n Functions required by game but not defined in loader:\n%s",
                           missing.text);
    else
      errorMessageAndBreak("Error loading vog!\n %d functions required by loader but not defined in launcher\n",
                           missing.count);
    result = 1;
  }
  free(missing.text);
  return result;
}

}  // namespace

int linkSections(LinkContext& context, const uint8_t* table, uint32_t size) {
  context.symbols.base = reinterpret_cast<const char*>(table);
  uint32_t position = 0;
  while (position < size) {
    if (size - position < SECTION_HEADER_SIZE) return incorrectData();
    const uint8_t* section = table + position;
    uint32_t type = readLe32(section);
    uint32_t length = readLe32(section + 4);
    if (type > SECTION_ABSOLUTE_IMPORTS) {
      errorMessageAndBreak("Unknown section type %u", type);
      return 1;
    }
    // A section shorter than its header would never advance; one longer than
    // the rest of the table would be read beyond it.
    if (length < SECTION_HEADER_SIZE || length > size - position) return incorrectData();

    int result;
    switch (type) {
      case SECTION_SYMBOL_NAMES: result = symbolNamesRead(context, section, length); break;
      case SECTION_RELOCATIONS: result = relocationsApply(context, section, length); break;
      default: result = importsApply(context, section, length, SectionType(type)); break;
    }
    if (result != 0) return result;
    position += length;
  }
  return 0;
}

void linkContextRelease(LinkContext& context) {
  loaderInternalFree(context.symbols.hashes);
  context.symbols = SymbolNames{};
}
