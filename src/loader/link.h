// Import linking: the export index, the import entries, the three kinds of
// import site with their encodings and range rules, and the section walk that
// applies symbol names, relocations and imports to a placed image.
#pragma once

#include <stdint.h>

#include "core/thunk.h"
#include "loader/exports.h"
#include "loader/format.h"

// What code the host may write for the device. ARMv4 (codes 0 and 1) has no
// BLX: a Thumb caller reaches ARM code only through a Thumb stub.
enum class DeviceClass : uint8_t { ARMv4, ARMv5 };
DeviceClass deviceClassOf(int32_t architecture);

struct LinkMode {
  DeviceClass deviceClass;
  bool switching;  // every call into the host passes an import entry and its thunk
};

// Import entries: one per export slot, behind the image; with switching the
// dynamic entry area (DYNAMIC_AREA_SIZE, core/thunk.h) follows them.
uint32_t importEntrySize(LinkMode mode);
// Where ARM callers enter an entry (Thumb callers enter at 0).
uint32_t importEntryArmOffset(LinkMode mode);
// The 511 entries, and the dynamic entry area behind them with switching.
uint32_t importAreaSize(LinkMode mode);
// Writes one entry for `function` (and, with switching, its `thunk`).
void importEntryWrite(uint8_t* entry, LinkMode mode, uint32_t function, uint32_t thunk);

// Patching one site. `site` is the site's module address; `function` the
// slot's host function (bit 0 set for Thumb code); `entry` the slot's import
// entry. The branch forms return false, leaving the site as it was, when the
// import entry itself is out of reach.
bool armBranchLink(uint32_t* word, uint32_t site, uint32_t function, uint32_t entry, LinkMode mode);
bool thumbBranchLink(uint16_t* first, uint16_t* second, uint32_t site, uint32_t function,
                     uint32_t entry, LinkMode mode);
uint32_t absoluteLink(uint32_t function, uint32_t entry, LinkMode mode);

// The hash index over the export table built for each link: 1024 buckets by
// the low ten bits of the hash, each list running from the highest slot down.
constexpr int EXPORT_INDEX_BUCKETS = 1024;
struct ExportIndexEntry {
  ExportIndexEntry* next;
  uint16_t slot;
};
struct ExportIndex {
  ExportIndexEntry* buckets[EXPORT_INDEX_BUCKETS];
  ExportIndexEntry entries[EXPORT_COUNT];
};
void exportIndexBuild(ExportIndex* index, const uint32_t* hashes);
// The slot whose hash is `hash`, or -1.
int exportIndexFind(const ExportIndex* index, const uint32_t* hashes, uint32_t hash);

// Section types of the section table.
enum SectionType : uint32_t {
  SECTION_SYMBOL_NAMES = 0,
  SECTION_RELOCATIONS = 1,
  SECTION_ARM_IMPORTS = 2,
  SECTION_THUMB_IMPORTS = 3,
  SECTION_ABSOLUTE_IMPORTS = 4,
};
constexpr uint32_t SECTION_HEADER_SIZE = 8;
constexpr uint32_t IMPORT_RECORD_SIZE = 6;
constexpr uint32_t MISSING_LIST_SIZE = 1024;
constexpr uint32_t MISSING_LIST_EXTEND_LIMIT = 896;

struct SymbolNames {
  bool present;
  uint32_t count;
  uint32_t* hashes;        // internal heap
  uint32_t* nameOffsets;   // internal heap, from `base`
  const char* base;        // the section buffer
};

// Everything the section walk needs; the caller owns the image and the index.
struct LinkContext {
  ImageLayout image;
  LinkMode mode;
  int32_t deviceArchitecture;
  const ExportTable* table;
  const ExportIndex* index;
  uint32_t entryArea;  // module address of slot 0's entry
  uint8_t* entries;    // the same entries as the host writes them; null: not rewritten
  SymbolNames symbols;
};

// Writes the 511 import entries at `area` (module address `areaAddress`).
void importEntriesWrite(uint8_t* area, const ExportTable& table, LinkMode mode);

// Applies the sections in file order. 0, or 1 after the failing section's
// message was reported (an allocation failure is reported by the allocator).
int linkSections(LinkContext& context, const uint8_t* table, uint32_t size);
void linkContextRelease(LinkContext& context);

// The module's 32-bit view of a host address. On ARM it is the address; the
// native build keeps the low 32 bits, which is enough to lay out and check
// what it writes, and it never runs what it writes.
inline uint32_t moduleAddress(const void* pointer) { return uint32_t(uintptr_t(pointer)); }
inline uint32_t moduleAddress(HostFunction function) {
  return uint32_t(reinterpret_cast<uintptr_t>(function));
}

// The message of a module whose tables or sizes do not hold together.
extern const char* const MODULE_INCORRECT_DATA;
// Shows it (and makes the debug-break stop); 1.
int moduleIncorrectData();
