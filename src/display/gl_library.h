// Dynamic libraries by name: the OpenGL ES libraries of the GL device, and
// the extensions' libraries.
#pragma once

// dlopen (RTLD_NOW | RTLD_GLOBAL) of `name`; a path whose file exists under
// another case is opened by its real name. Null on failure.
void* hostLibraryOpen(const char* name);
// dlsym: null when the library has no such symbol.
void* hostLibrarySymbol(void* handle, const char* name);
// dlclose: 1 on success, 0 otherwise.
int hostLibraryClose(void* handle);
// dlerror's text after the most recent of the three calls above ("" when it
// had none): fetched once and kept, since dlerror forgets it when read.
const char* hostLibraryError();
