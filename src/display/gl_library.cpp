/*
 * Wraps the dynamic linker so that opening, lookup and closing each leave their error text in one
 * static buffer, which the next of these calls overwrites.
 */
#include "display/gl_library.h"

#include <dlfcn.h>
#include <string.h>

#include "fs/fs.h"

namespace {

constexpr size_t kPathSize = 4096;

// The text of the latest call: dlerror hands it out once, so it is copied as
// soon as the call returns.
char lastError[512];

void keepError() {
  const char* text = dlerror();
  if (!text) text = "";
  strncpy(lastError, text, sizeof lastError - 1);
  lastError[sizeof lastError - 1] = 0;
}

}  // namespace

void* hostLibraryOpen(const char* name) {
  if (!name) {
    strcpy(lastError, "no library name");
    return nullptr;
  }
  char path[kPathSize];
  strncpy(path, name, sizeof path - 1);
  path[sizeof path - 1] = 0;
  char fixed[kPathSize];
  memcpy(fixed, path, sizeof fixed);
  // Fixed on a copy, so that without a match dlopen still gets the name as given and can search
  // the library path for it.
  if (hostPathFixCase(fixed)) memcpy(path, fixed, sizeof path);
  dlerror();
  void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  keepError();
  return handle;
}

void* hostLibrarySymbol(void* handle, const char* name) {
  // Drops any older error, which keepError would otherwise store as this call's.
  dlerror();
  void* symbol = handle && name ? dlsym(handle, name) : nullptr;
  keepError();
  return symbol;
}

int hostLibraryClose(void* handle) {
  dlerror();
  int result = handle && dlclose(handle) == 0 ? 1 : 0;
  keepError();
  return result;
}

const char* hostLibraryError() { return lastError; }
