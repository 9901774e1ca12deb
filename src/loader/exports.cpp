#include "loader/exports.h"

#include <string.h>

#include "diag/format.h"
#include "loader/records.h"
#include "platform/platform.h"

ExportTable exportTable;

namespace {

enum class SlotKind : uint8_t { Egl, Gles, Runtime, Reserved };

struct ManifestRow {
  int slot;
  const char* name;
  uint8_t flags;
  SlotKind kind;
};

constexpr ManifestRow manifest[] = {
#define RUQ_EGL(slot, name, flags) {slot, #name, flags, SlotKind::Egl},
#define RUQ_GLES(slot, name, flags) {slot, #name, flags, SlotKind::Gles},
#define RUQ_API(slot, name, flags) {slot, #name, flags, SlotKind::Runtime},
#define RUQ_RESERVED(slot, flags) {slot, nullptr, flags, SlotKind::Reserved},
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
};

constexpr bool manifestInSlotOrder() {
  for (int i = 0; i < EXPORT_COUNT; i++)
    if (manifest[i].slot != i) return false;
  return true;
}
static_assert(sizeof manifest / sizeof manifest[0] == EXPORT_COUNT, "the manifest lists every slot once");
static_assert(manifestInSlotOrder(), "the manifest is in slot order");

// Arrays generated at compile time from the rows. A reserved slot has no name
// and the hash 0; a name that happens to hash to 0 binds to it and gets 0 back.
template <typename T, typename F>
struct Generated {
  T values[EXPORT_COUNT];
  constexpr explicit Generated(F field) : values() {
    for (int i = 0; i < EXPORT_COUNT; i++) values[i] = field(manifest[i]);
  }
};

constexpr uint32_t rowHash(const ManifestRow& row) { return row.name ? nameHash(row.name) : 0; }
constexpr uint8_t rowFlags(const ManifestRow& row) { return row.flags; }

constexpr Generated<uint32_t, uint32_t (*)(const ManifestRow&)> hashes(rowHash);
constexpr Generated<uint8_t, uint8_t (*)(const ManifestRow&)> flags(rowFlags);

constexpr bool contains(const char* text, const char* part) {
  for (; *text; text++) {
    int i = 0;
    while (part[i] && text[i] == part[i]) i++;
    if (!part[i]) return true;
  }
  return false;
}

constexpr bool equal(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// The five EGL functions that come from the OpenGL ES libraries rather than
// from the host's EGL emulation.
constexpr bool eglLookedUp(const char* name) {
  return equal(name, "eglBindAPI") || equal(name, "eglCreatePbufferFromClientBuffer") ||
         equal(name, "eglQueryAPI") || equal(name, "eglReleaseThread") ||
         equal(name, "eglWaitClient");
}

// OpenGL ES slots that are never looked up.
constexpr bool glesNeverLookedUp(int slot) { return slot == 72 || slot == 170 || slot == 260; }
constexpr int SLOT_GL_NO_OP = 382;

// What a pending stub returns. The manifest knows only the result size, so
// the interface's convention decides the rest: no value for no result; 0 for
// the byte results (flags and byte-order helpers: "false" is the harmless
// answer); -1 for 64-bit results (sizes and times); for word results null
// when the name hands out a pointer or handle, -1 for other getters and 1
// (failure) for everything else.
constexpr int64_t pendingFailureValue(const ManifestRow& row) {
  int size = row.flags & EXPORT_RESULT_SIZE;
  if (size == 0 || size < 4) return 0;
  if (size > 4) return -1;
  const char* name = row.name;
  const char* const handles[] = {"Open", "Create", "Accept", "Malloc", "Realloc", "String",
                                 "DisplayName", "Pixels", "Ntoa", "ListDirectory",
                                 "KeyboardGetState", "PointerGetState"};
  for (const char* part : handles)
    if (contains(name, part)) return 0;
  if (equal(name, "ruqExtGet") || equal(name, "ruqExtGetHash")) return 0;
  if (contains(name, "Get") || contains(name, "Tell")) return -1;
  return 1;
}

// One bit per slot: the pending stub has named the slot since the table was built.
uint32_t pendingReported[(EXPORT_COUNT + 31) / 32];

int64_t pendingCall(int slot) {
  const ManifestRow& row = manifest[slot];
  uint32_t bit = 1u << (slot % 32);
  if (!(pendingReported[slot / 32] & bit)) {
    pendingReported[slot / 32] |= bit;
    char line[160];
    formatTextN(line, sizeof line, "%s (slot %d) is not available in this host\n", row.name, slot);
    platformConsoleWrite(line);
  }
  return pendingFailureValue(row);
}

template <int Slot>
int64_t pendingStub() {
  return pendingCall(Slot);
}

}  // namespace

// The host functions behind the runtime and EGL slots, by weak reference: the
// object library links every object, so a device that defines its function
// is found here, and a slot whose function does not exist yet reads as null.
#define RUQ_EGL(slot, name, flags) extern "C" void name() __attribute__((weak));
#define RUQ_API(slot, name, flags) extern "C" void name() __attribute__((weak));
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED

const uint32_t exportHashes[EXPORT_COUNT] = {
#define ROW(slot) hashes.values[slot],
#define RUQ_EGL(slot, name, flags) ROW(slot)
#define RUQ_GLES(slot, name, flags) ROW(slot)
#define RUQ_API(slot, name, flags) ROW(slot)
#define RUQ_RESERVED(slot, flags) ROW(slot)
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
#undef ROW
};

const uint8_t exportFlags[EXPORT_COUNT] = {
#define ROW(slot) flags.values[slot],
#define RUQ_EGL(slot, name, flags) ROW(slot)
#define RUQ_GLES(slot, name, flags) ROW(slot)
#define RUQ_API(slot, name, flags) ROW(slot)
#define RUQ_RESERVED(slot, flags) ROW(slot)
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
#undef ROW
};

const char* const exportNames[EXPORT_COUNT] = {
#define RUQ_EGL(slot, name, flags) #name,
#define RUQ_GLES(slot, name, flags) #name,
#define RUQ_API(slot, name, flags) #name,
#define RUQ_RESERVED(slot, flags) nullptr,
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
};

extern "C" int64_t exportPlaceholder() { return 0; }

bool exportIsPlaceholder(HostFunction function) {
  return function == reinterpret_cast<HostFunction>(exportPlaceholder) ||
         function == reinterpret_cast<HostFunction>(glLookupMissing);
}

int64_t exportPendingFailureValue(int slot) { return pendingFailureValue(manifest[slot]); }

namespace {

// Each runtime slot's pending stub, by slot.
const HostFunction pendingStubs[EXPORT_COUNT] = {
#define RUQ_EGL(slot, name, flags) nullptr,
#define RUQ_GLES(slot, name, flags) nullptr,
#define RUQ_API(slot, name, flags) reinterpret_cast<HostFunction>(pendingStub<slot>),
#define RUQ_RESERVED(slot, flags) nullptr,
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
};

// What a slot holds before OpenGL ES is asked: the host's function, null
// for a runtime slot whose device does not define it yet. One constant array,
// so that building the table is a copy rather than 511 tests in code.
const HostFunction hostFunctions[EXPORT_COUNT] = {
#define RUQ_EGL(slot, name, flags) name,
#define RUQ_GLES(slot, name, flags) nullptr,
#define RUQ_API(slot, name, flags) name,
#define RUQ_RESERVED(slot, flags) nullptr,
#include <ruq/exports.inc>
#undef RUQ_EGL
#undef RUQ_GLES
#undef RUQ_API
#undef RUQ_RESERVED
};

// The slots whose function comes from the OpenGL ES libraries.
constexpr bool rowLookedUp(const ManifestRow& row) {
  return (row.kind == SlotKind::Gles && !glesNeverLookedUp(row.slot)) ||
         (row.kind == SlotKind::Egl && eglLookedUp(row.name));
}
constexpr Generated<bool, bool (*)(const ManifestRow&)> lookedUp(rowLookedUp);

// The OpenGL ES part of the table: the library functions, or the placeholder
// in every flagged slot when OpenGL ES cannot be used. Opens the libraries.
void bindGL(HostFunction* functions) {
  for (int slot = 0; slot < EXPORT_COUNT; slot++)
    if (lookedUp.values[slot]) functions[slot] = glBridgeLookup(manifest[slot].name);
  if (glBridgeUsable()) return;
  HostFunction placeholder = reinterpret_cast<HostFunction>(exportPlaceholder);
  for (int slot = 0; slot < EXPORT_COUNT; slot++)
    if (exportFlags[slot] & EXPORT_GL) functions[slot] = placeholder;
}

}  // namespace

bool exportSlotIsPending(int slot) {
  if (slot < 0 || slot >= EXPORT_COUNT || !exportTable.functions || !pendingStubs[slot]) return false;
  return exportTable.functions[slot] == pendingStubs[slot];
}

void exportTableBuild() {
  exportTableFree();
  auto* functions = static_cast<HostFunction*>(loaderInternalAlloc(EXPORT_COUNT * sizeof(HostFunction)));
  if (!functions) return;
  memset(pendingReported, 0, sizeof pendingReported);

  HostFunction placeholder = reinterpret_cast<HostFunction>(exportPlaceholder);
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    HostFunction function = hostFunctions[slot];
    if (!function) function = pendingStubs[slot] ? pendingStubs[slot] : placeholder;
    functions[slot] = function;
  }
  functions[SLOT_GL_NO_OP] = placeholder;

  exportTable.count = EXPORT_COUNT;
  exportTable.hashes = exportHashes;
  exportTable.flags = exportFlags;
  exportTable.functions = functions;
  exportTable.functionsByAddress = functions;
  // Until a module imports an OpenGL ES slot the libraries stay closed.
  exportTable.glPending = glBridgeLoadPending();
  if (!exportTable.glPending) bindGL(functions);
}

void exportTableBindGL() {
  if (!exportTable.functions || !exportTable.glPending) return;
  exportTable.glPending = false;
  bindGL(exportTable.functions);
}

void exportTableFree() {
  loaderInternalFree(exportTable.functions);
  memset(&exportTable, 0, sizeof exportTable);
}
