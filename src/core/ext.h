// The extension registry: named function tables for the application, each
// with its own error report under the hash of its name.
#pragma once

#include <stdint.h>

#include "core/error.h"
#include "core/name_hash.h"

struct Extension {
  uint32_t nameHash;
  uint8_t initialised;
  uint8_t initialisationFailed;
  const char* name;
  int (*initialise)();  // 1 on failure
  void (*terminate)();
  int32_t (*get)(void* table, int32_t size);
  ErrorReport error;  // the report of device id = nameHash
  void* globals;
  uint32_t globalsSize;
};

constexpr int EXTENSIONS_MAX = 32;

inline uint32_t extNameHash(const char* name) { return foldedNameHash(name); }

// Ext device start (registers the host's five extensions into an empty
// registry) and stop (terminates what was initialised, frees the globals).
int extStart();
void extStop();

// The record with this name hash, or null.
Extension* extFind(uint32_t hash);

// Socket options for "ruqExtSocketOpt", implemented by the socket device: the
// arguments are checked already (socket and value not null, option 0 to 5).
// 0, or 1 with the reason recorded on the Socket device. Until the socket
// device is linked in, the options fail with ERR_UNAVAIL there.
int32_t socketOptionSet(void* socket, int32_t option, const void* value, int32_t length)
    __attribute__((weak));
int32_t socketOptionGet(void* socket, int32_t option, void* value, int32_t length)
    __attribute__((weak));
