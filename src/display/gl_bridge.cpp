#include "display/gl_bridge.h"

#include <stdarg.h>
#include <string.h>

#include <ruq/gl.h>
#include <ruq/surface.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "diag/format.h"
#include "display/gl_library.h"
#include "display/surface.h"
#include "platform/egl_context.h"
#include "platform/platform.h"

namespace {

constexpr int kLibraryPlaces = 3;
constexpr uint32_t GL_VERSION_ = 0x1F02;

struct GLState {
  int32_t glVersion;   // (major << 8) | minor; 0 without a library
  int32_t eglVersion;  // 0x101 with the 1.x libraries, 0x103 with 2.0
  uint8_t versionParsed;
  void* libraries[kLibraryPlaces];
  int libraryCount;
  GLEmulation egl;
  uint8_t contextReported;  // a context that could not be made was reported
  uint8_t loadPending;      // started, the libraries not opened yet
};

GLState gl;

// The library names of each place when its setting is absent: the names of
// the device first, then the names these libraries have on a desktop Mesa
// (the unversioned ones exist only beside the development files).
struct DefaultNames {
  const char* names[3];
};
const DefaultNames kDefaults[2][kLibraryPlaces] = {
    // OpenGL ES 1.x
    {{{"libGLES_CM.so", "libGLESv1_CM.so", "libGLESv1_CM.so.1"}}, {{"libgles_cm.so"}}, {{}}},
    // OpenGL ES 2.0
    {{{"libGLESv2.so", "libGLESv2.so.2"}}, {{"libEGL.so", "libEGL.so.1"}}, {{}}},
};

// What the attempts tried, for the message when nothing could be used.
struct Attempts {
  char text[1536];
  uint32_t length;
  void add(const char* format, ...) {
    if (length >= sizeof text - 1) return;
    if (length) formatTextN(text + length, sizeof text - length, "; ");
    length += uint32_t(strlen(text + length));
    va_list arguments;
    va_start(arguments, format);
    formatTextNV(text + length, sizeof text - length, format, arguments);
    va_end(arguments);
    length += uint32_t(strlen(text + length));
  }
};

void closeLibraries() {
  for (int i = 0; i < kLibraryPlaces; i++) {
    if (gl.libraries[i]) hostLibraryClose(gl.libraries[i]);
    gl.libraries[i] = nullptr;
  }
  gl.libraryCount = 0;
}

void* openNamed(const char* setting, const char* name, Attempts* attempts) {
  void* handle = hostLibraryOpen(name);
  if (!handle) attempts->add("%s \"%s\" did not open (%s)", setting, name, hostLibraryError());
  return handle;
}

// Version 2 (OpenGL ES 2.0) or 1 (1.x): the three places, each from its
// setting or its default names. 0 when the version's libraries are usable.
int loadVersion(int version, Attempts* attempts) {
  const char* prefix = version == 2 ? "OGLES2" : "OGLES";
  for (int place = 1; place <= kLibraryPlaces; place++) {
    char setting[32];
    formatTextN(setting, sizeof setting, "%s_Lib_%d", prefix, place);
    char named[CONFIG_VALUE_SIZE];
    errorSuspend();
    bool isSet = configGetRuqString(setting, named) == 0;
    errorResume();
    void* handle = nullptr;
    if (isSet) {
      handle = openNamed(setting, named, attempts);
    } else {
      for (const char* name : kDefaults[version - 1][place - 1].names) {
        if (!name || (handle = openNamed(setting, name, attempts))) break;
      }
    }
    if (handle) gl.libraries[gl.libraryCount++] = handle;
  }
  const char* probe = version == 2 ? "glVertexAttribPointer" : "glVertexPointer";
  if (gl.libraryCount > 0 && glBridgeLookup(probe) != reinterpret_cast<GLFunction>(glLookupMissing)) {
    gl.glVersion = version == 2 ? 0x200 : 0x101;
    gl.eglVersion = version == 2 ? 0x103 : 0x101;
    glBridgeParseVersion();
    return 0;
  }
  if (gl.libraryCount > 0)
    attempts->add("the %s libraries have no %s", prefix, probe);
  gl.glVersion = 0;
  gl.eglVersion = 0;
  closeLibraries();
  return 1;
}

int32_t decimal(const char* text, const char** end) {
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + uint32_t(*text++ - '0');
  if (end) *end = text;
  return int32_t(value);
}

bool isVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The version words without the context: what the export table and the
// usable test see.
int32_t versionWord(int32_t property) {
  glBridgeLoad();
  if (!deviceEnabled(SW_GL) || gl.libraryCount == 0) return 0;
  if (!gl.versionParsed) glBridgeParseVersion();
  return property == RUQ_GL_PROP_VERSION ? gl.glVersion : gl.eglVersion;
}

}  // namespace

extern "C" int64_t glLookupMissing() { return 0; }

int32_t glVersionFromText(const char* text) {
  if (!text) return -1;
  while (*text && !isVersionChar(*text)) text++;
  if (!*text) return -1;
  const char* run = text;
  const char* runEnd = run;
  while (isVersionChar(*runEnd)) runEnd++;
  const char* dot = nullptr;
  for (const char* at = run + 1; at < runEnd; at++) {
    if (*at == '.') {
      dot = at;
      break;
    }
  }
  if (!dot) return int32_t(uint32_t(decimal(run, nullptr)) * 256u);
  uint32_t major = uint32_t(decimal(run, nullptr));
  uint32_t minor = uint32_t(decimal(dot + 1, nullptr));
  return int32_t(major * 256u + minor);
}

int glBridgeParseVersion() {
  glBridgeLoad();
  if (gl.libraryCount == 0) {
    gl.glVersion = 0;
    gl.versionParsed = 1;
    return 0;
  }
  errorSuspend();
  int32_t forced = configGetRuqInt("GLForceDLLVersion", 0);
  errorResume();
  if (forced != 0) {
    gl.glVersion = forced;
    gl.versionParsed = 1;
    return 0;
  }
  GLFunction function = glBridgeLookup("glGetString");
  if (function == reinterpret_cast<GLFunction>(glLookupMissing)) return 1;
  auto getString = reinterpret_cast<const char* (*)(uint32_t)>(function);
  int32_t word = glVersionFromText(getString(GL_VERSION_));
  if (word < 0) return 1;
  gl.glVersion = word;
  gl.versionParsed = 1;
  return 0;
}

GLFunction glBridgeLookup(const char* name) {
  glBridgeLoad();
  for (int i = 0; i < gl.libraryCount; i++) {
    if (void* symbol = hostLibrarySymbol(gl.libraries[i], name)) return reinterpret_cast<GLFunction>(symbol);
  }
  return reinterpret_cast<GLFunction>(glLookupMissing);
}

bool glBridgeUsable() {
  return deviceEnabled(SW_GL) && versionWord(RUQ_GL_PROP_VERSION) != 0 &&
         versionWord(RUQ_GL_PROP_EGL_VERSION) != 0;
}

int glBridgeLibraryCount() {
  glBridgeLoad();
  return gl.libraryCount;
}

void* glBridgeLibrary(int index) {
  glBridgeLoad();
  return index >= 0 && index < kLibraryPlaces ? gl.libraries[index] : nullptr;
}

GLEmulation* glEmulation() { return &gl.egl; }

int glBridgeStart() {
  memset(&gl, 0, sizeof gl);
  gl.glVersion = 0x101;
  gl.eglVersion = 0x103;
  // Opening OpenGL ES costs a search of the library path and Mesa's own
  // start, which a game that never draws with it should not pay for: the
  // libraries are opened by the first use (glBridgeLoad).
  gl.loadPending = 1;
  return 0;
}

bool glBridgeLoadPending() { return gl.loadPending != 0; }

int glBridgeLoad() {
  if (!gl.loadPending) return gl.libraryCount > 0 ? 0 : 1;
  gl.loadPending = 0;
  errorSuspend();
  int first = configGetRuqInt("GLESVersion", 1) == 2 ? 2 : 1;
  errorResume();
  Attempts attempts = {};
  if (loadVersion(first, &attempts) == 0 || loadVersion(3 - first, &attempts) == 0) return 0;
  char line[2048];
  formatTextN(line, sizeof line,
              "OpenGL ES is not available: no library of OpenGL ES 2.0 or 1.x could be used (%s). "
              "Every EGL and OpenGL ES call of the game returns 0 and ruqGLGetInt reports no version. "
              "Install the OpenGL ES and EGL libraries, or name them with the [RUQ] settings "
              "OGLES2_Lib_1 to OGLES2_Lib_3 (OpenGL ES 2.0) and OGLES_Lib_1 to OGLES_Lib_3 (1.x).\n",
              attempts.text);
  platformConsoleWrite(line);
  return 1;
}

void glBridgeStop() {
  gl.loadPending = 0;
  platformGLContextClose();
  closeLibraries();
}

int glBridgeEnsureContext() {
  if (platformGLContextIsOpen()) return 0;
  if (!glBridgeUsable()) return 1;
  // The context comes with the video mode, on its window when it has one.
  errorSuspend();
  ruqSurfaceGetPixels();
  errorResume();
  PlatformWindow window;
  bool onWindow = platformSDLWindow(&window);
  int32_t width = surfaceDeviceWidth(), height = surfaceDeviceHeight();
  if (width <= 0 || height <= 0) width = 320, height = 480;
  int major = gl.eglVersion == 0x103 ? 2 : 1;
  if (platformGLContextOpen(major, onWindow ? &window : nullptr, width, height) == 0) return 0;
  if (!gl.contextReported) {
    gl.contextReported = 1;
    char line[512];
    formatTextN(line, sizeof line,
                "OpenGL ES %d context could not be made %s: %s. Nothing the game draws with OpenGL ES "
                "will show. On X11 check DISPLAY; without a window Mesa's surfaceless EGL platform is used.\n",
                major == 2 ? 2 : 1, onWindow ? "on the window" : "off screen", platformGLFailure());
    platformConsoleWrite(line);
  }
  return 1;
}

// ---- The GL device's slots.

extern "C" int32_t ruqGLGetInt(int32_t property) {
  if (property != RUQ_GL_PROP_VERSION && property != RUQ_GL_PROP_EGL_VERSION) {
    errorSet(DEV_GL, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  glBridgeLoad();
  if (!deviceEnabled(SW_GL) || gl.libraryCount == 0) return 0;
  // glGetString answers only with a context: the application's is made now if
  // it has not asked EGL for it yet.
  if (!gl.versionParsed) glBridgeEnsureContext();
  return versionWord(property);
}

extern "C" int32_t ruqGLGetNativeHandle(void) { return int32_t(GL_NATIVE_HANDLE); }

extern "C" int32_t ruqGLNoOp(void) { return 0; }

const Device glDevice = {
    .name = "GL",
    .switchBit = SW_GL,
    .onFailure = StartFailure::Optional,
    .start = glBridgeStart,
    .stop = glBridgeStop,
};
