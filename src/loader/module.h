// The module reader: opens a ".ruq" file through a decompressing stream,
// checks its header, places code and data, relocates and links it against the
// export table and makes the code executable. One descriptor per loaded module.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "loader/format.h"

struct ExportIndex;

// Where the stream bytes come from: (buffer, count, context) → bytes delivered.
using ModuleReadFunction = int32_t (*)(void* buffer, int32_t count, void* context);

// Reads what is left of the stream to its own end: 0 when it ended cleanly
// (its checksum matching), else the stream's error code.
using ModuleFinishFunction = int32_t (*)(void* context);

struct ModuleDescriptor {
  // First, so that the descriptor is also the module's path string.
  char path[MODULE_PATH_SIZE];
  ModuleReadFunction read;
  ModuleFinishFunction finish;  // null: the source has no end to check
  uint32_t bytesRead;
  uint8_t headerBytes[MODULE_HEADER_SIZE];  // as read; the progress figure counts from it
  ModuleHeader header;                      // parsed, link base as used
  uint32_t extensionLength;
  uint32_t codeSize;
  void* readContext;
  uint8_t* sectionBuffer;  // lives only while loading
  uint8_t* image;          // the executable block ("Code")
  uint32_t allocationSize;
  uint8_t* dataBlock;      // the image from codeSize on, or null
  uint8_t* trailing[2];    // live only while loading
  // Trailing block 1 when it is the SDK's table of function names: kept for
  // the reports that name where the module failed.
  uint8_t* functionNames;
  uint32_t functionNamesSize;
  ExportIndex* exportIndex;  // lives only while linking
  uint8_t* importEntries;
  uint32_t importEntrySize;
  uint32_t importAreaSize;
  // The device class and stack-switching state the entries were written for.
  int32_t deviceArchitecture;
  bool switching;
};

// Reads, places and links the module at `hostPath` (a resolved path, at most
// 127 characters are kept). Null after the failure was reported (or silently,
// when a quit request ended the reading).
ModuleDescriptor* moduleLoad(const char* hostPath);
// 1 when the last moduleLoad gave null because a quit request ended the
// reading, not because the module could not be loaded.
int moduleLoadWasAborted();

// The same over any source of stream bytes, already decompressed (the
// reader's tests and fuzzing feed it from memory). With `finish`, the module
// is refused unless the source, read on after the last block, ends cleanly.
ModuleDescriptor* moduleLoadFrom(const char* path, ModuleReadFunction read, void* context,
                                 ModuleFinishFunction finish = nullptr);

// Reads `count` bytes in pieces of at most 32768, reporting progress and
// yielding after each. 0, or 1 on a short read or a quit request.
constexpr uint32_t MODULE_PIECE_SIZE = 32768;
int moduleRead(ModuleDescriptor* module, void* buffer, uint32_t count);

// 1 when the module was built for runtime interface version major.minor or
// later (old-format modules are 1.x).
int moduleBuiltFor(const ModuleDescriptor* module, int major, int minor);

// The entry point: image address + entry offset (bit 0 set for Thumb).
uintptr_t moduleEntry(const ModuleDescriptor* module);

// Frees everything the descriptor holds, and the descriptor. Null is allowed.
void moduleRelease(ModuleDescriptor* module);

// Builds the export index, writes the import entries and applies the section
// table. 0, or 1 after the failure was reported.
int moduleLink(ModuleDescriptor* module);

// Makes the code read-and-execute (with a code size) and flushes the
// instruction cache over the executable block.
void finishImage(ModuleDescriptor* module);

// The insufficient-memory message, from the last image size when one is
// known, with the "OutOfMemoryMessage" / "OutOfMemoryMessage2" texts.
void showInsufficientMemory();

// Whether a configured "OutOfMemoryMessage" may be used as the format for the
// three integers the message provides: only integer conversions, at most three.
bool outOfMemoryFormatUsable(const char* format);
