// Extensions: named tables of host functions that the application asks for
// at run time. ruqExtGet copies up to `size` bytes of an extension's table
// into `table`; with a null table it only says whether the extension exists.
// An extension's errors are kept under its name hash (djb2 with the letters
// A to Z folded to lower case), which ruqExtGetHash takes in place of a name.
#ifndef RUQ_EXT_H
#define RUQ_EXT_H

#include "types.h"
#include "callback.h"
#include "file.h"

RUQ_EXTERN_C_BEGIN

// Slots 340 to 343 (341 and 342, ruqExtGetError and ruqExtGetErrorString,
// are declared with every device's pair in errors.h).
int32_t ruqExtGet(const char* name, void* table, int32_t size);
int32_t ruqExtGetHash(uint32_t hash, void* table, int32_t size);

// The extensions of this host.
#define RUQ_EXT_LOAD_LIBRARY "ruqExtLoadLibaray"
#define RUQ_EXT_OS_EXEC "ruqExtOSExec"
#define RUQ_EXT_SOCKET_OPT "ruqExtSocketOpt"
#define RUQ_EXT_DEBUG_HEAP "ruqExtDebugHeap"
#define RUQ_EXT_TEST "ruqExtTest"
#define RUQ_EXT_FILE "ruqExtFile"

// "ruqExtLoadLibaray": shared libraries of the device.
typedef struct ruqExtLoadLibarayTable {
  // The path is mapped through the drives first; used as given when that fails.
  void* (*open)(const char* path);
  int32_t (*close)(void* handle);  // 1 on success, 0 on failure
  // The platform's text for the latest open, close or symbol failure.
  const char* (*lastError)(void);
  void* (*symbol)(void* handle, const char* name);
} ruqExtLoadLibarayTable;
RUQ_LAYOUT(sizeof(ruqExtLoadLibarayTable) == 16);

// "ruqExtOSExec": hands a text (a URL) to the device's browser; with `exit`
// not 0 the application ends at once with exit code 0.
typedef struct ruqExtOSExecTable {
  int32_t (*exec)(const char* text, int32_t exit);  // 1 for a null or empty text
} ruqExtOSExecTable;
RUQ_LAYOUT(sizeof(ruqExtOSExecTable) == 4);

// "ruqExtSocketOpt": socket options by number.
enum {
  RUQ_SOCKET_OPT_TCP_NODELAY = 1,
  RUQ_SOCKET_OPT_KEEPALIVE = 2,
  RUQ_SOCKET_OPT_BROADCAST = 3,
  RUQ_SOCKET_OPT_ADD_MEMBERSHIP = 4,
  RUQ_SOCKET_OPT_DROP_MEMBERSHIP = 5
};
typedef struct ruqExtSocketOptTable {
  // 0, or 1 with error 1 on the Socket device for a null socket or value or
  // an unknown option.
  int32_t (*set)(void* socket, int32_t option, const void* value, int32_t length);
  int32_t (*get)(void* socket, int32_t option, void* value, int32_t length);
} ruqExtSocketOptTable;
RUQ_LAYOUT(sizeof(ruqExtSocketOptTable) == 8);

// "ruqExtDebugHeap": one block for a debugging tool, made on the first call.
typedef struct ruqExtDebugHeapTable {
  void* (*block)(void);    // null when it cannot be had
  int32_t (*size)(void);   // the setting "MemSizeDebugDevice"
} ruqExtDebugHeapTable;
RUQ_LAYOUT(sizeof(ruqExtDebugHeapTable) == 8);

// "ruqExtTest": host entry points for testing the runtime itself. Its
// callbacks are kept under the extension's name hash (one callback, 0).
typedef void (*ruqExtQueueDone)(uint32_t device, int32_t number, void* data, void* owner,
                                int32_t result, void* userData);
typedef struct ruqExtTestTable {
  int32_t (*registerCallback)(int32_t number, ruqCallback function, void* userData);
  int32_t (*unregisterCallback)(int32_t number, ruqCallback function);
  int32_t (*returnZero)(void);
  int32_t (*getError)(void);  // this extension's error code, then cleared
  int32_t (*configGetInt)(const char* section, const char* key, int32_t* out);
  // Queue a callback of any device to the next yield; `size` bytes of `data`
  // are copied (with 0 the pointer itself is passed on).
  int32_t (*queue)(uint32_t device, int32_t number, const void* data, uint32_t size, void* owner,
                   int32_t removeAfter, ruqExtQueueDone done, void* doneUserData);
  // Call the callbacks of (device, number) now; 0 when any was called.
  int32_t (*dispatch)(uint32_t device, int32_t number, void* systemData, int32_t* result,
                      void* owner, int32_t removeAfter);
  int32_t (*memoryProtect)(void* address, uint32_t length, int32_t access);
  int32_t (*configGetString)(const char* section, const char* key, char* out);  // 256 bytes
  void (*processQueue)(void);
  int32_t (*registerAny)(uint32_t device, int32_t count, int32_t number, void* function,
                         void* userData, int32_t exclusive, void* owner);
  int32_t (*unregisterAny)(uint32_t device, int32_t count, int32_t number, void* function,
                           void* owner);
  int32_t (*registerExclusive)(uint32_t device, int32_t count, int32_t number, void* function,
                               void* userData);
  // Calls function(a, a + 1, ..., a + 6) on the application's stack when the
  // arguments arrived as given: its result, -3 when they did not, -2 for a
  // null function.
  int64_t (*checkedCall)(void* function, int32_t a, int32_t a1, int32_t a2, int32_t a3,
                         int32_t a4, int32_t a5, int32_t a6);
  // Raise this extension's callback 0 through the queue with a copy of the data.
  int32_t (*raise)(const void* data, uint32_t size);
} ruqExtTestTable;
RUQ_LAYOUT(sizeof(ruqExtTestTable) == 60);

// "ruqExtFile": files that outlast a crash or a power cut. Each call is 0,
// or 1 with the reason on the File device (ruqFileGetError).
typedef struct ruqExtFileTable {
  // Writes what the host buffers of the file to it and has the system put
  // the file on the disk: its data alone when `dataOnly` is not 0, else its
  // data and its size and times.
  int32_t (*sync)(ruqFile* file, int32_t dataOnly);
  // Sets the size of a file open for writing (cut, or grown with zeros);
  // the position stays where it was.
  int32_t (*resize)(ruqFile* file, int32_t size);
  // Renames a file like ruqFileRename, but in place of an existing file of
  // the new name: whoever looks finds the old file or the new one, whole.
  int32_t (*replace)(const char* oldPath, const char* newPath);
} ruqExtFileTable;
RUQ_LAYOUT(sizeof(ruqExtFileTable) == 12);

RUQ_EXTERN_C_END

#endif
