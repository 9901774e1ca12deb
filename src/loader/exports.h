// The export table: the 511 host entry points a module can import, each with
// the name hash imports are matched by, the host function behind it and the
// flags byte the stack-switching thunks read. Hashes, flags and names are
// generated from the manifest (ruq/exports.inc); only the function array is
// built at run time, because the OpenGL ES functions come from libraries
// loaded at run time.
#pragma once

#include <stdint.h>

#include "display/gl_bridge.h"

constexpr int EXPORT_COUNT = 511;

// Flag bits of a slot.
enum ExportFlag : uint8_t {
  EXPORT_RESULT_SIZE = 0x0F,  // result bytes: 0 none, 1-4 one word, 8 two words
  EXPORT_SHORT = 0x10,        // arguments in r0-r3 only
  EXPORT_GL = 0x20,           // replaced by the placeholder when OpenGL ES is not usable
  EXPORT_LIGHT = 0x40,        // with EXPORT_SHORT: no call-trace bookkeeping
};

// Slot ranges of the three groups.
constexpr int EXPORT_FIRST_GLES = 34;
constexpr int EXPORT_FIRST_RUNTIME = 261;

using HostFunction = void (*)();

// djb2 over the bytes taken as signed values, case-sensitive, modulo 2^32:
// the hash of a function's name, in the module's symbol table and here.
constexpr uint32_t nameHash(const char* name) {
  uint32_t hash = 5381;
  for (; *name; name++) hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(*name)));
  return hash;
}

// The same over `length` bytes that need not end in a NUL.
constexpr uint32_t nameHashN(const char* name, uint32_t length) {
  uint32_t hash = 5381;
  for (uint32_t i = 0; i < length; i++)
    hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(name[i])));
  return hash;
}

extern const uint32_t exportHashes[EXPORT_COUNT];
extern const uint8_t exportFlags[EXPORT_COUNT];
// The slot's name; the reserved slots have none (null).
extern const char* const exportNames[EXPORT_COUNT];

// The export table descriptor of the loader state.
struct ExportTable {
  int32_t count;                  // EXPORT_COUNT once built, 0 after exportTableFree
  const uint32_t* hashes;
  HostFunction* functions;        // from the internal heap
  const uint8_t* flags;
  HostFunction* functionsByAddress;  // the same array, for address-to-slot searches
  bool glPending;                 // the OpenGL ES slots wait for exportTableBindGL
};

extern ExportTable exportTable;

// Fills every slot: EGL slots with the host's EGL functions (five of them with
// the OpenGL ES lookup), OpenGL ES slots with the lookup, runtime slots with
// the devices' functions, and every flagged slot with the placeholder when
// OpenGL ES is not usable. While the GL device has not opened its libraries
// the OpenGL ES part is left to exportTableBindGL (glPending): the link does
// that when a module imports a flagged slot. When the function array cannot
// be allocated the internal heap has reported it, and the table stays empty,
// which fails the next link.
void exportTableBuild();
// Opens the OpenGL ES libraries and binds the flagged slots, when pending.
void exportTableBindGL();
// Frees the function array and clears the descriptor.
void exportTableFree();

// The two functions that accept any arguments and return 0. The first stands
// in the slots that are never looked up and in every flagged slot while
// OpenGL ES is not usable; the second is what the OpenGL ES lookup returns for
// a name it cannot find (glLookupMissing, display/gl_bridge.h). Imports bound
// to either never take the short-call thunk.
extern "C" int64_t exportPlaceholder();
bool exportIsPlaceholder(HostFunction function);

// A runtime slot whose device does not define its function yet is bound to a
// stub that names the slot on the console (once per table) and returns the
// failure value chosen from its flags and name.
int64_t exportPendingFailureValue(int slot);
bool exportSlotIsPending(int slot);
