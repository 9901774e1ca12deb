// The GL device: the OpenGL ES libraries it loaded, the version words it
// answers, and the emulated EGL the application sets up its rendering with.
#pragma once

#include <stdint.h>

// The GL device's start and stop. The start opens nothing: the libraries
// are opened by the first call below that needs them.
int glBridgeStart();
void glBridgeStop();

// Opens the libraries of the version "GLESVersion" asks for, or of the other
// one, once per start of the device: 0 when they are usable, 1 when nothing
// could be used (said once on the console; every OpenGL ES call of the game
// then returns 0) or the device is not running. The lookups, the version
// words, the usable test and the library accessors call it themselves.
int glBridgeLoad();
// The device runs and its libraries have not been opened yet.
bool glBridgeLoadPending();

// A function of the libraries, as the export table holds it.
using GLFunction = void (*)();

// The function of that name in the loaded libraries, asked in load order; the
// null function glLookupMissing when none has it or nothing is loaded.
GLFunction glBridgeLookup(const char* name);
// Accepts any arguments and returns 0: what a lookup finds for a missing name.
extern "C" int64_t glLookupMissing();
// OpenGL ES can be used: the GL device runs and both version words are set.
bool glBridgeUsable();

// How many libraries are loaded (0 to 3) and the one in place `index`.
int glBridgeLibraryCount();
void* glBridgeLibrary(int index);

// Parses the version of the loaded OpenGL ES ("GLForceDLLVersion", or
// glGetString(GL_VERSION) of the current context): 0 on success.
int glBridgeParseVersion();

// The word of a version text: "OpenGL ES-CM 1.1" gives 0x101, "OpenGL ES 2"
// 0x200. -1 when the text holds no digit or dot.
int32_t glVersionFromText(const char* text);

// Makes sure the context the application draws with exists: the video mode,
// then the platform's context on its window (or off screen). 0 when there is
// one; a context that cannot be made is reported once on the console.
int glBridgeEnsureContext();

// The emulated EGL's state, as the slots leave it.
struct GLEmulation {
  uint32_t display;
  uint8_t displayObtained;
  uint32_t surface;
  uint32_t context;
  int32_t error;
};
GLEmulation* glEmulation();

// The emulation's fixed handles.
constexpr uint32_t GL_NATIVE_HANDLE = 10;
constexpr uint32_t EGL_EMULATED_DISPLAY = 11;
constexpr uint32_t EGL_EMULATED_SURFACE = 12;
constexpr uint32_t EGL_EMULATED_CONFIG = 13;
constexpr uint32_t EGL_EMULATED_CONTEXT = 14;
