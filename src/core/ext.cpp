/*
 * Keeps a registry of named function tables that the application asks for by name or by name hash.
 * extStart fills the registry from the host's own list, and the first request for an extension
 * allocates its zeroed globals and runs its initialiser, if it has them. The extension's getter
 * then passes its constant table to copyTable, which hands out either the host functions or entry
 * points made for them. Each record also holds an error report, which the error code reaches
 * through a lookup installed at start and removed at stop. extStop undoes all of this, so no
 * extension is found before a start or after a stop.
 */
#include "core/ext.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/ext.h>
#include <ruq/types.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/device_info.h"
#include "core/state.h"
#include "core/thunk.h"
#include "diag/message.h"
#include "memory/memory.h"
#include "platform/platform.h"
#include "fs/fs.h"

namespace {

// The same key must go to stateOnceInit in extStart and stateOnceClear in extStop.
constexpr uint32_t ONCE_EXT = 25;
constexpr uint32_t TEST_GLOBALS_SIZE = 4;
// Host functions in an extension table are called with full host calls
// whose result is two words.
constexpr uint32_t TABLE_RESULT_SIZE = 8;

// Only the first `count` records are live, and extFind looks no further. `debugHeap` stays null
// until the application first asks for the block.
struct Registry {
  void* debugHeap;
  int32_t count;
  Extension records[EXTENSIONS_MAX];
};
Registry registry;

// This hash serves both as the record's key and as the device id under which the test callbacks
// are registered and queued.
constexpr uint32_t kTestHash = foldedNameHash(RUQ_EXT_TEST);

// What every host extension's get function does with its table: copy `size`
// bytes of it, with entry points in place of the host functions while the
// application itself is asking.
int32_t copyTable(const void* const* functions, uint32_t count, void* table, int32_t size) {
  // A null table succeeds without copying, so a caller can ask whether an extension is available.
  if (!table) return 0;
  uint32_t bytes = count * uint32_t(sizeof(void*));
  // The unsigned comparison also catches negative sizes: -1 becomes 4294967295 and is refused. A
  // size below the full table is allowed and yields its leading part.
  if (uint32_t(size) > bytes) {
    errorSet(DEV_EXT, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  // Host code that brackets its request with errorSuspend gets the plain host functions, even
  // while the application runs.
  bool entryPoints = applicationRunning() && errorInternalDepth() == 0;
  // Sixteen slots are enough because the template below refuses larger tables at compile time and
  // `touched` cannot exceed `count`.
  const void* copy[16];
  // Rounds up so that a pointer cut by `size` is still prepared. With 4-byte pointers, size 10
  // gives (10 + 3) / 4 = 3 slots, of which memcpy takes 10 bytes.
  uint32_t touched = (uint32_t(size) + sizeof(void*) - 1) / sizeof(void*);
  for (uint32_t i = 0; i < touched; ++i) {
    copy[i] = entryPoints ? dynamicEntry(functions[i], TABLE_RESULT_SIZE, 0, 0) : functions[i];
  }
  memcpy(table, copy, uint32_t(size));
  return 0;
}

// The tables are the application's own structs of function pointers, so that
// every host function has exactly the type the application calls it with.
template <typename Table>
int32_t copyTable(const Table& functions, void* table, int32_t size) {
  constexpr uint32_t count = sizeof(Table) / sizeof(void*);
  static_assert(count <= 16 && sizeof(Table) % sizeof(void*) == 0, "a table of function pointers");
  return copyTable(reinterpret_cast<const void* const*>(&functions), count, table, size);
}

// ---------------------------------------------------------------------------
// "ruqExtLoadLibaray": the platform's shared libraries.

char libraryError[512];
// Null when the last operation left no error, otherwise it points into `libraryError`. The
// application receives this pointer itself, so a later failure overwrites the text it sees.
const char* libraryErrorText;

// The text of the operation just made, kept until the next one.
void keepLibraryError() {
  const char* text = dlerror();
  if (!text) {
    libraryErrorText = nullptr;
    return;
  }
  strncpy(libraryError, text, sizeof libraryError - 1);
  libraryError[sizeof libraryError - 1] = '\0';
  libraryErrorText = libraryError;
}

// For failures found before the platform is called. strncpy fills the rest of the buffer with
// zeros, so nothing of a longer earlier text remains.
void failLibrary(const char* text) {
  dlerror();  // forget whatever an earlier operation left
  strncpy(libraryError, text, sizeof libraryError - 1);
  libraryErrorText = libraryError;
}

void* libraryOpen(const char* path) {
  if (!path) {
    failLibrary("no library path");
    return nullptr;
  }
  // A longer path would have to be cut, and then names another file.
  if (strlen(path) >= FILE_HOST_PATH_SIZE) {
    failLibrary("library path too long");
    return nullptr;
  }
  char hostPath[FILE_HOST_PATH_SIZE];
  // The path is tried as an application path first. A failed mapping is no error of the
  // application, so its report is dropped and the path is used as given.
  errorSuspend();
  int unmapped = driveHostPath(hostPath, path, 9, sizeof hostPath, DEV_EXT);
  errorResume();
  // The copy fits because the length check above left room for the terminator.
  if (unmapped) strcpy(hostPath, path);
  // RTLD_NOW makes unresolved functions fail here rather than at their first call, and RTLD_GLOBAL
  // offers the library's symbols to libraries loaded later.
  void* handle = dlopen(hostPath, RTLD_NOW | RTLD_GLOBAL);
  keepLibraryError();
  return handle;
}

int32_t libraryClose(void* handle) {
  if (!handle) {
    failLibrary("no library handle");
    return 0;
  }
  // dlclose returns 0 on success, while this table reports success as 1.
  int failed = dlclose(handle);
  keepLibraryError();
  return failed ? 0 : 1;
}

const char* libraryLastError() { return libraryErrorText; }

void* librarySymbol(void* handle, const char* name) {
  if (!name) {
    failLibrary("no symbol name");
    return nullptr;
  }
  // Clears any older error first. A symbol's address may itself be null, so the text kept
  // afterwards is what tells a missing symbol from a null one.
  dlerror();
  void* address = dlsym(handle, name);
  keepLibraryError();
  return address;
}

// The order is the layout the application sees, so it must follow the members of the table type.
const ruqExtLoadLibarayTable loadLibraryTable = {libraryOpen, libraryClose, libraryLastError,
                                                  librarySymbol};

int32_t loadLibraryGet(void* table, int32_t size) { return copyTable(loadLibraryTable, table, size); }

// ---------------------------------------------------------------------------
// "ruqExtOSExec": the platform's browser.

int32_t osExec(const char* text, int32_t exit) {
  // Missing or empty text returns before `exit` is looked at, so such a call does not end the
  // application.
  if (!text || !*text) return 1;
  int32_t result = platformLaunchBrowser(text);
  // The exit is requested whatever the launch returned.
  if (exit) ruqDeviceExit(0);
  return result;
}

const ruqExtOSExecTable osExecTable = {osExec};

int32_t osExecGet(void* table, int32_t size) { return copyTable(osExecTable, table, size); }

// ---------------------------------------------------------------------------
// "ruqExtSocketOpt": options of the application's sockets.

constexpr int32_t SOCKET_OPTION_LAST = 5;

// Keeps the promise made to the socket device that its functions get checked arguments: options 0
// and 5 pass, -1 and 6 are refused as misuse.
bool socketOptionArguments(const void* socket, int32_t option, const void* value) {
  if (socket && value && option >= 0 && option <= SOCKET_OPTION_LAST) return true;
  errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
  return false;
}

int32_t extSocketOptionSet(void* socket, int32_t option, const void* value, int32_t length) {
  if (!socketOptionArguments(socket, option, value)) return 1;
  // A weak function that was not linked in has a null address, so it must be tested before the
  // call.
  if (!socketOptionSet) {
    errorSet(DEV_SOCKET, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  return socketOptionSet(socket, option, value, length);
}

int32_t extSocketOptionGet(void* socket, int32_t option, void* value, int32_t length) {
  if (!socketOptionArguments(socket, option, value)) return 1;
  if (!socketOptionGet) {
    errorSet(DEV_SOCKET, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  return socketOptionGet(socket, option, value, length);
}

const ruqExtSocketOptTable socketOptTable = {extSocketOptionSet, extSocketOptionGet};

int32_t socketOptGet(void* table, int32_t size) { return copyTable(socketOptTable, table, size); }

// ---------------------------------------------------------------------------
// "ruqExtDebugHeap": one block for a debugging tool.

void* debugHeapBlock() {
  // Allocated on first use and shared by later calls. After a failed allocation the pointer is
  // still null, so the next call tries again. extStop releases the block.
  if (!registry.debugHeap) registry.debugHeap = debugHeapAllocate();
  return registry.debugHeap;
}

int32_t debugHeapSetting() { return debugHeapSize(); }

const ruqExtDebugHeapTable debugHeapTable = {debugHeapBlock, debugHeapSetting};

int32_t debugHeapGet(void* table, int32_t size) { return copyTable(debugHeapTable, table, size); }

// ---------------------------------------------------------------------------
// "ruqExtTest": the runtime's own checks, from a test module.

constexpr int32_t TEST_CALLBACKS = 1;
constexpr int64_t TEST_WRONG_ARGUMENTS = -3;  // -ESRCH
constexpr int64_t TEST_NO_FUNCTION = -2;      // -ENOENT

// Registers without exclusivity and without an owner. Number 0 is the one testRaise queues for.
int32_t testRegister(int32_t number, ruqCallback function, void* userData) {
  return callbackRegister(kTestHash, TEST_CALLBACKS, number, reinterpret_cast<const void*>(function),
                          userData, 0, nullptr);
}

int32_t testUnregister(int32_t number, ruqCallback function) {
  return callbackUnregister(kTestHash, TEST_CALLBACKS, number,
                            reinterpret_cast<const void*>(function), nullptr);
}

int32_t testReturnZero() { return 0; }

// Reads the record that extensionReport hands to the error code, then clears the code but leaves
// the severity.
int32_t testGetError() {
  Extension* test = extFind(kTestHash);
  if (!test) return ERR_NONE;
  int32_t code = test->error.code;
  test->error.code = ERR_NONE;
  return code;
}

int32_t testConfigGetInt(const char* section, const char* key, int32_t* out) {
  return configGetInt(section, key, out);
}

int32_t testQueue(uint32_t device, int32_t number, const void* data, uint32_t size, void* owner,
                  int32_t removeAfter, ruqExtQueueDone done, void* doneUserData) {
  return callbackQueue(device, number, data, size, owner, removeAfter, done, doneUserData);
}

int32_t testDispatch(uint32_t device, int32_t number, void* systemData, int32_t* result,
                     void* owner, int32_t removeAfter) {
  return callbackDispatch(device, number, systemData, result, owner, removeAfter);
}

int32_t testProtect(void* address, uint32_t length, int32_t access) {
  return memoryProtect(address, length, access);
}

int32_t testConfigGetString(const char* section, const char* key, char* out) {
  return configGetString(section, key, out);
}

void testProcessQueue() { callbackProcessQueue(); }

// Here the test picks the device, count, exclusivity and owner itself, where testRegister fixes
// them.
int32_t testRegisterAny(uint32_t device, int32_t count, int32_t number, void* function,
                        void* userData, int32_t exclusive, void* owner) {
  return callbackRegister(device, count, number, function, userData, exclusive, owner);
}

int32_t testUnregisterAny(uint32_t device, int32_t count, int32_t number, void* function,
                          void* owner) {
  return callbackUnregister(device, count, number, function, owner);
}

int32_t testRegisterExclusive(uint32_t device, int32_t count, int32_t number, void* function,
                              void* userData) {
  return callbackRegister(device, count, number, function, userData, 1, nullptr);
}

// Crosses the stack switch both ways with seven words: they must arrive in
// the host as the application passed them, and reach the application again.
int64_t testCheckedCall(void* function, int32_t a, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                        int32_t a5, int32_t a6) {
  if (!function) return TEST_NO_FUNCTION;
  int32_t rest[6] = {a1, a2, a3, a4, a5, a6};
  for (int32_t i = 0; i < 6; ++i) {
    // The words must count up from `a`: with a = 10, the other six have to be 11 to 16.
    if (rest[i] != a + i + 1) return TEST_WRONG_ARGUMENTS;
  }
  // Going through uint32_t keeps a negative word from being sign-extended where uintptr_t is wider
  // than 32 bits.
  return callApp(function, uintptr_t(uint32_t(a)), uintptr_t(uint32_t(a1)), uintptr_t(uint32_t(a2)),
                 uintptr_t(uint32_t(a3)), uintptr_t(uint32_t(a4)), uintptr_t(uint32_t(a5)),
                 uintptr_t(uint32_t(a6)));
}

int32_t testRaise(const void* data, uint32_t size) {
  return callbackQueue(kTestHash, 0, data, size, nullptr, 0, nullptr, nullptr);
}

const ruqExtTestTable testTable = {
    testRegister,        testUnregister,      testReturnZero,  testGetError,
    testConfigGetInt,    testQueue,           testDispatch,    testProtect,
    testConfigGetString, testProcessQueue,    testRegisterAny, testUnregisterAny,
    testRegisterExclusive, testCheckedCall,   testRaise,
};

int32_t testGet(void* table, int32_t size) { return copyTable(testTable, table, size); }

// ---------------------------------------------------------------------------
// "ruqExtFile": syncs, resizes and replacements of the application's files.

const ruqExtFileTable fileTable = {fileSync, fileResize, fileReplace};

int32_t fileExtGet(void* table, int32_t size) { return copyTable(fileTable, table, size); }

// ---------------------------------------------------------------------------

struct HostExtension {
  const char* name;
  int32_t (*get)(void*, int32_t);
  uint32_t globalsSize;
};

// extStart registers each entry here, so the list must not outgrow EXTENSIONS_MAX. A globalsSize
// of 0 means no globals block is allocated.
const HostExtension hostExtensions[] = {
    {RUQ_EXT_LOAD_LIBRARY, loadLibraryGet, 0},
    {RUQ_EXT_OS_EXEC, osExecGet, 0},
    {RUQ_EXT_SOCKET_OPT, socketOptGet, 0},
    {RUQ_EXT_DEBUG_HEAP, debugHeapGet, 0},
    {RUQ_EXT_TEST, testGet, TEST_GLOBALS_SIZE},
    {RUQ_EXT_FILE, fileExtGet, 0},
};

ErrorReport* extensionReport(uint32_t hash) {
  Extension* extension = extFind(hash);
  return extension ? &extension->error : nullptr;
}

}  // namespace


// The first match wins, so two names with the same hash would leave the later one unreachable. The
// pointer refers to the registry's own record, which extStop wipes.
Extension* extFind(uint32_t hash) {
  for (int32_t i = 0; i < registry.count; ++i) {
    if (registry.records[i].nameHash == hash) return &registry.records[i];
  }
  return nullptr;
}

int extStart() {
  stateOnceInit(ONCE_EXT, &registry, sizeof registry);
  // A registry that already has records is left alone, which keeps their globals and initialised
  // state and avoids duplicates.
  if (registry.count == 0) {
    for (const HostExtension& host : hostExtensions) {
      Extension& record = registry.records[registry.count++];
      record = {};
      record.nameHash = foldedNameHash(host.name);
      record.name = host.name;
      record.get = host.get;
      record.globalsSize = host.globalsSize;
    }
  }
  errorSetExtensionLookup(extensionReport);
  return 0;
}

void extStop() {
  for (int32_t i = 0; i < registry.count; ++i) {
    Extension& record = registry.records[i];
    // Only a completed initialisation is terminated. The globals are freed either way, because
    // they are allocated before the initialiser runs and remain after it fails.
    if (record.initialised && record.terminate) record.terminate();
    free(record.globals);  // from the process allocator
    record = {};
  }
  registry.count = 0;
  ruqFreeOSGuarded(registry.debugHeap);
  registry.debugHeap = nullptr;
  errorSetExtensionLookup(nullptr);
  stateOnceClear(ONCE_EXT);
}

// Initialisation happens on the first request, even one with a null table. The flags on the record
// make later requests go straight to the getter or fail at once.
extern "C" int32_t ruqExtGetHash(uint32_t hash, void* table, int32_t size) {
  // A table with no room is an error, while a null table is passed on and copies nothing.
  if (table && size == 0) {
    errorSet(DEV_EXT, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  Extension* extension = extFind(hash);
  if (!extension) {
    errorSet(DEV_EXT, ERR_NOT_FOUND, SEV_FAILURE);
    return 1;
  }
  // A failure is remembered until extStop clears the record, so neither the allocation nor the
  // initialiser is tried again.
  if (extension->initialisationFailed) return 1;
  if (!extension->initialised) {
    if (extension->globalsSize) {
      extension->globals = ruqMallocOS(extension->globalsSize, 1);
      if (!extension->globals) {
        extension->initialisationFailed = 1;
        return 1;
      }
      memset(extension->globals, 0, extension->globalsSize);
    }
    // Only a return of exactly 1 counts as failure. The globals are already in place and zeroed
    // when the initialiser runs.
    if (extension->initialise && extension->initialise() == 1) {
      extension->initialisationFailed = 1;
      return 1;
    }
    // Set last, so that extStop does not terminate an extension whose setup failed.
    extension->initialised = 1;
  }
  return extension->get(table, size);
}

extern "C" int32_t ruqExtGet(const char* name, void* table, int32_t size) {
  if (!name) {
    errorSet(DEV_EXT, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  // Must use the same hash function as extStart, or no name would match its record.
  return ruqExtGetHash(foldedNameHash(name), table, size);
}

const Device extDevice = {
    .name = "Ext",
    .switchBit = SW_EXT,
    .onFailure = StartFailure::Required,
    .start = extStart,
    .stop = extStop,
};
