// The GL device against the machine's Mesa: which libraries each setting
// loads and in which places, the version words and their parse, the lookup
// and what the export table takes from it, the library helpers, and the
// platform's OpenGL ES context off screen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <ruq/errors.h>
#include <ruq/gl.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "display/gl_bridge.h"
#include "display/gl_library.h"
#include "loader/exports.h"
#include "platform/egl_context.h"

namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

// Started in a first devicesStart call of their own, so that the settings can be set while
// SW_CONFIG runs and SW_GL has not started yet.
constexpr uint32_t kBelowGL = SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE;

// The handle a library already loaded has, without loading anything.
void* loaded(const char* name) {
  // Null when the library is not loaded yet, so a caller has to make the bridge open its libraries
  // before comparing handles with this one.
  void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);  // NOLOAD took a reference of its own
  // Good for comparing only: after the dlclose it stays valid just as long as someone else, here
  // the bridge, keeps the library open.
  return handle;
}

// Brings the devices up in two steps around the settings and takes them down again. A test with
// one start leaves the stop to TearDown; a test that loops over rows calls stop itself, and
// TearDown covers a row that an ASSERT left early.
class GLDevice : public ::testing::Test {
 protected:
  // The devices the GL device leans on (the surface headless), the
  // settings, then the GL device: its start result.
  bool start(const Settings& settings) {
    // Set before the first devicesStart, because SW_SURFACE is among the devices that call starts.
    setenv("RUQ_HEADLESS", "1", 1);
    EXPECT_EQ(devicesStart(kBelowGL), 0);
    for (const auto& setting : settings)
      EXPECT_EQ(configSet(configKeyHash("ruq", setting.first), setting.second), 0);
    // The start gives 0 even when DisableGL switches the device off, so only deviceEnabled below
    // tells the two cases apart.
    EXPECT_EQ(devicesStart(SW_GL), 0);
    errorEnableForApp();
    running = true;
    return deviceEnabled(SW_GL) != 0;
  }

  // Also between the rows of a table, each of which starts afresh.
  void stop() {
    // Makes a second stop harmless: after a table's last row has stopped, TearDown finds nothing
    // running and returns here.
    if (!running) return;
    running = false;
    errorDisableForApp();
    // Before the devices stop, since the table holds addresses taken from the GL libraries. Also
    // called by tests that never built the table.
    exportTableFree();
    devicesStop(DEVICES_ALL);
    unsetenv("RUQ_HEADLESS");
  }

  void TearDown() override { stop(); }

  bool running = false;
};

// The word is the major number shifted left by 8 plus the minor, each read as decimal: "10.12"
// gives 10 and 12, so 0x0A0C. As the Mesa rows show, the first run decides even when a later one
// is longer: "1.1" wins over "22.3.6". Text without such a run, and null, give -1, while ".5" has
// a run and gives 0.
TEST(GLVersionText, LongestRunOfDigitsAndDots) {
  const struct {
    const char* text;
    int32_t word;
  } cases[] = {
      {"OpenGL ES-CM 1.1", 0x101},
      {"OpenGL ES 2.0 build 1.4", 0x200},
      {"OpenGL ES 2", 0x200},
      {"OpenGL ES 3.2 Mesa 22.3.6", 0x302},
      {"OpenGL ES-CM 1.1 Mesa 22.3.6", 0x101},
      {"v10.12x", 0x0A0C},
      {"1.", 0x100},    // no minor digits
      {".5", 0},        // the dot opens the run: no major, the run is worth 0
      {"2.0.1", 0x200},  // minor ends at the next non-digit
      {"version", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(glVersionFromText(c.text), c.word) << (c.text ? c.text : "(null)");
}

TEST_F(GLDevice, SettingsChooseTheLibrariesAndTheirPlaces) {
  // Each row in a fresh start; expected libraries by their soname, in place order.
  const struct {
    const char* what;
    Settings settings;
    // Follows the library that really opened, not the version asked for: the row that asks for 2.0
    // but names only a 1.x library expects 0x101, not 0x103.
    int32_t eglVersion;
    std::vector<const char*> libraries;
  } cases[] = {
      {"defaults: 1.x first", {}, 0x101, {"libGLESv1_CM.so.1"}},
      {"any other version is 1.x", {{"GLESVersion", "7"}}, 0x101, {"libGLESv1_CM.so.1"}},
      {"2.0 first", {{"GLESVersion", "2"}}, 0x103, {"libGLESv2.so.2", "libEGL.so.1"}},
      {"2.0 asked where only 1.x is",
       {{"GLESVersion", "2"}, {"OGLES2_Lib_1", "/no/such/folder/libGLESv2.so"}, {"OGLES2_Lib_2", "libGLESv1_CM.so.1"}},
       0x101,
       {"libGLESv1_CM.so.1"}},
      {"a missing place is skipped, the next takes its handle place",
       {{"OGLES_Lib_1", "libGLESv1_CM.so.1"}, {"OGLES_Lib_2", "/no/such/folder/lib.so"}, {"OGLES_Lib_3", "libEGL.so.1"}},
       0x101,
       {"libGLESv1_CM.so.1", "libEGL.so.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.settings));
    EXPECT_EQ(ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION), c.eglVersion);
    // The count also guarantees that the libraries are open, which loaded() relies on below.
    ASSERT_EQ(glBridgeLibraryCount(), int(c.libraries.size()));
    for (size_t i = 0; i < c.libraries.size(); i++) {
      EXPECT_EQ(glBridgeLibrary(int(i)), loaded(c.libraries[i])) << "place " << i + 1;
      // Two nulls would pass the comparison above, so a place without a library has to be ruled
      // out separately.
      EXPECT_NE(glBridgeLibrary(int(i)), nullptr);
    }
    // One place past the last is answered with null.
    EXPECT_EQ(glBridgeLibrary(int(c.libraries.size())), nullptr);
    EXPECT_TRUE(glBridgeUsable());
    stop();
  }
}

TEST_F(GLDevice, WithoutAnyLibraryNothingIsUsable) {
  // The device starts without opening anything: the first use finds nothing
  // and says so once.
  testing::internal::CaptureStdout();
  // The places of both versions get names that do not exist, because the 2.0 places are tried too
  // when the 1.x ones fail; a default left in one of them could open.
  EXPECT_TRUE(start({{"OGLES_Lib_1", "libGLES_none_1.so"}, {"OGLES_Lib_2", "libGLES_none_2.so"},
                     {"OGLES2_Lib_1", "libGLES_none_3.so"}, {"OGLES2_Lib_2", "libGLES_none_4.so"}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A second capture, so that what the first use prints is kept apart from the silent start above.
  testing::internal::CaptureStdout();
  EXPECT_EQ(glBridgeLibraryCount(), 0);
  EXPECT_FALSE(glBridgeUsable());
  EXPECT_EQ(ruqGLGetInt(RUQ_GL_PROP_VERSION), 0);
  EXPECT_EQ(ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION), 0);
  EXPECT_EQ(glBridgeLookup("glClear"), reinterpret_cast<GLFunction>(glLookupMissing));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.find("OpenGL ES is not available"), 0u) << said;
  EXPECT_NE(said.find("OGLES2_Lib_2 \"libGLES_none_4.so\" did not open"), std::string::npos) << said;
  // The search begins at position 1 to pass over the message found at 0; another hit would mean
  // that a later call reported the failure again.
  EXPECT_EQ(said.find("OpenGL ES is not available", 1), std::string::npos) << said;

  exportTableBuild();
  // The calls above have already tried the libraries, so there is nothing left to bind later. Even
  // slot 16, which otherwise holds the host's eglGetDisplay, is a placeholder here.
  EXPECT_FALSE(exportTable.glPending);
  for (int slot = 0; slot < EXPORT_FIRST_RUNTIME; slot++)
    EXPECT_EQ(exportTable.functions[slot], reinterpret_cast<HostFunction>(exportPlaceholder)) << "slot " << slot;
}

TEST_F(GLDevice, TheTableLeavesTheLibrariesClosedUntilAModuleImportsThem) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(start({{"OGLES_Lib_1", "libGLES_none_1.so"}, {"OGLES_Lib_2", "libGLESv1_CM.so.1"}}));
  exportTableBuild();
  // Nothing was tried: a missing first place would have been reported.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(exportTable.glPending);
  EXPECT_TRUE(glBridgeLoadPending());
  EXPECT_EQ(exportTable.functions[133], reinterpret_cast<HostFunction>(exportPlaceholder));  // glGetString
  // This slot needs no library, so it is filled while the binding of the others is still pending.
  EXPECT_FALSE(exportIsPlaceholder(exportTable.functions[16]));  // the host's eglGetDisplay

  // Binding tries the missing first place and may report it; the capture only keeps that out of
  // the test's output.
  testing::internal::CaptureStdout();
  exportTableBindGL();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(exportTable.glPending);
  // An ASSERT because the next line passes library 0 to dlsym, and a null handle there would
  // search the whole process instead of failing.
  ASSERT_EQ(glBridgeLibraryCount(), 1);
  EXPECT_EQ(reinterpret_cast<void*>(exportTable.functions[133]), dlsym(glBridgeLibrary(0), "glGetString"));
  EXPECT_FALSE(exportIsPlaceholder(exportTable.functions[16]));
}

TEST_F(GLDevice, SwitchedOffBySetting) {
  // False comes from deviceEnabled; the queries that follow still answer, with 0.
  EXPECT_FALSE(start({{"DisableGL", "1"}}));
  EXPECT_EQ(ruqGLGetInt(RUQ_GL_PROP_VERSION), 0);
  EXPECT_FALSE(glBridgeUsable());
}

TEST_F(GLDevice, VersionWordsFromTheContextOrTheForcedSetting) {
  const struct {
    Settings settings;
    // Both ends are included. The forced setting is read as decimal or as hexadecimal: "512" is
    // 0x200 and "0x0203" is 0x203. The forced 0x203 also wins over what the 2.0 context would
    // report.
    int32_t lowest, highest;
  } cases[] = {
      {{}, 0x101, 0x101},                                    // "OpenGL ES-CM 1.1 Mesa ..."
      {{{"GLESVersion", "2"}}, 0x200, 0x3FF},                // Mesa's newest OpenGL ES
      {{{"GLForceDLLVersion", "512"}}, 512, 512},            // as it stands, no glGetString
      {{{"GLESVersion", "2"}, {"GLForceDLLVersion", "0x0203"}}, 0x203, 0x203},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start(c.settings));
    int32_t version = ruqGLGetInt(RUQ_GL_PROP_VERSION);
    EXPECT_GE(version, c.lowest);
    EXPECT_LE(version, c.highest);
    EXPECT_EQ(ruqGLGetError(), 0);
    stop();
  }
}

TEST_F(GLDevice, UnknownPropertyIsABadParameter) {
  ASSERT_TRUE(start({}));
  for (int32_t property : {2, -1, 0x100}) {
    EXPECT_EQ(ruqGLGetInt(property), -1);
    EXPECT_EQ(ruqGLGetError(), ERR_PARAM);
    // Reading the error clears it, so the second read gives 0 and each property starts without an
    // old error.
    EXPECT_EQ(ruqGLGetError(), 0);
  }
  EXPECT_EQ(ruqGLGetNativeHandle(), 10);
  EXPECT_EQ(ruqGLNoOp(), 0);
}

TEST_F(GLDevice, LookupAsksTheLibrariesInLoadOrder) {
  ASSERT_TRUE(start({{"OGLES_Lib_1", "libGLESv1_CM.so.1"}, {"OGLES_Lib_2", "libEGL.so.1"}}));
  void* gles = glBridgeLibrary(0);
  void* egl = glBridgeLibrary(1);
  EXPECT_EQ(reinterpret_cast<void*>(glBridgeLookup("glVertexPointer")), dlsym(gles, "glVertexPointer"));
  // The second library is asked when the first does not have the name. A null from dlsym could not
  // match by accident, since a failed lookup gives glLookupMissing.
  EXPECT_EQ(reinterpret_cast<void*>(glBridgeLookup("eglBindAPI")), dlsym(egl, "eglBindAPI"));
  EXPECT_EQ(glBridgeLookup("glCreateShader"), reinterpret_cast<GLFunction>(glLookupMissing));

  // The table: library functions, the host's EGL, the placeholders.
  exportTableBuild();
  EXPECT_EQ(reinterpret_cast<void*>(exportTable.functions[133]), dlsym(gles, "glGetString"));
  EXPECT_EQ(reinterpret_cast<void*>(exportTable.functions[0]), dlsym(egl, "eglBindAPI"));
  // The host's own function keeps this slot although an opened library exports the same name.
  EXPECT_NE(reinterpret_cast<void*>(exportTable.functions[16]), dlsym(egl, "eglGetDisplay"));
  EXPECT_FALSE(exportIsPlaceholder(exportTable.functions[16]));
  // Two fillers are told apart: glLookupMissing marks a function that was looked up and not found,
  // exportPlaceholder the slots checked below, which stay as they are even with the libraries
  // open.
  EXPECT_EQ(exportTable.functions[70], reinterpret_cast<HostFunction>(glLookupMissing));  // glCreateShader
  for (int slot : {72, 170, 260, 382})
    EXPECT_EQ(exportTable.functions[slot], reinterpret_cast<HostFunction>(exportPlaceholder)) << slot;
}

bool copyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "wb");
  // With either file not opened the loop does not run, and the lines after it close whichever one
  // did open.
  bool copied = in && out;
  char buffer[65536];
  for (size_t n; copied && (n = fread(buffer, 1, sizeof buffer, in)) > 0;) copied = fwrite(buffer, 1, n, out) == n;
  if (in) fclose(in);
  // Closing writes out what is still buffered, so a full disk may only show here and has to count
  // as a failed copy.
  if (out && fclose(out) != 0) copied = false;
  return copied;
}

TEST(HostLibrary, OpensByNameOrByAPathOfAnotherCase) {
  // A copy of a real library under a mixed-case name, opened all lower case.
  char folder[] = "/tmp/zv-gl-XXXXXX";
  // mkdtemp writes the final name into the array, which is why folder is an array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string source;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib/arm-linux-gnueabi/", "/lib/arm-linux-gnueabi/"}) {
    std::string candidate = std::string(dir) + "libGLESv1_CM.so.1";
    if (access(candidate.c_str(), R_OK) == 0) source = candidate;
  }
  ASSERT_FALSE(source.empty()) << "no libGLESv1_CM.so.1 in the library folders";
  std::string copy = std::string(folder) + "/LibCaseCheck.so";
  ASSERT_TRUE(copyFile(source.c_str(), copy.c_str()));

  // No file has exactly this name on a file system that tells case apart, so a handle shows that
  // the search ignored case.
  void* handle = hostLibraryOpen((std::string(folder) + "/libcasecheck.so").c_str());
  EXPECT_NE(handle, nullptr) << hostLibraryError();
  EXPECT_STREQ(hostLibraryError(), "");
  EXPECT_NE(hostLibrarySymbol(handle, "glVertexPointer"), nullptr);
  EXPECT_EQ(hostLibraryClose(handle), 1);

  EXPECT_EQ(hostLibraryOpen("/no/such/folder/libnothing.so"), nullptr);
  std::string error = hostLibraryError();
  EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;
  EXPECT_EQ(std::string(hostLibraryError()), error);  // read twice, still there
  EXPECT_EQ(hostLibraryClose(nullptr), 0);
  // The copy goes first, since rmdir only removes an empty folder.
  unlink(copy.c_str());
  rmdir(folder);
}

// The platform's context off screen: what is drawn is what is read back.
TEST(PlatformGLContext, PbufferOfEachVersionDrawsAndReadsBack) {
  // Version 2 and then 1, so the second row also shows that a context of another version can be
  // opened after a close.
  const struct {
    int major;
    const char* library;
  } cases[] = {{2, "libGLESv2.so.2"}, {1, "libGLESv1_CM.so.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    void* gles = dlopen(c.library, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(gles, nullptr) << dlerror();
    // The null window asks for an off-screen surface, here 40 x 30.
    ASSERT_EQ(platformGLContextOpen(c.major, nullptr, 40, 30), 0) << platformGLFailure();
    EXPECT_TRUE(platformGLContextIsOpen());
    EXPECT_EQ(platformGLContextOnWindow(), 0);
    // Looked up again in each row, because each row's functions have to come from its own library.
    auto clearColor = reinterpret_cast<void (*)(float, float, float, float)>(dlsym(gles, "glClearColor"));
    auto clear = reinterpret_cast<void (*)(uint32_t)>(dlsym(gles, "glClear"));
    auto readPixels = reinterpret_cast<void (*)(int, int, int, int, uint32_t, uint32_t, void*)>(
        dlsym(gles, "glReadPixels"));
    auto getIntegerv = reinterpret_cast<void (*)(uint32_t, int32_t*)>(dlsym(gles, "glGetIntegerv"));
    auto getString = reinterpret_cast<const char* (*)(uint32_t)>(dlsym(gles, "glGetString"));
    int32_t viewport[4] = {};
    // A new context's viewport starts at the size of the surface it is first made current on, so
    // this reads back the 40 x 30.
    getIntegerv(0x0BA2, viewport);  // GL_VIEWPORT
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 30);
    const char* version = getString(0x1F02);
    ASSERT_NE(version, nullptr);
    // The high byte is the major number. The driver may give a newer version than asked, so at
    // least c.major is enough; -1 from unreadable text stays -1 after the shift and fails.
    EXPECT_EQ(glVersionFromText(version) >> 8 >= c.major, true) << version;
    clearColor(1.0f, 0.0f, 128 / 255.0f, 1.0f);
    clear(0x4000);  // GL_COLOR_BUFFER_BIT
    uint8_t pixel[4] = {};
    // The last column and row of the 40 x 30 surface, so the clear must have reached its far
    // corner. Blue was 128 / 255 and comes back as 128.
    readPixels(39, 29, 1, 1, 0x1908, 0x1401, pixel);  // GL_RGBA, GL_UNSIGNED_BYTE
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 128);
    EXPECT_EQ(platformGLSwapBuffers(), 1);
    EXPECT_NE(platformGLProcAddress("glClear"), nullptr);
    // Closed before dlclose, while the library the context draws with is still held.
    platformGLContextClose();
    EXPECT_FALSE(platformGLContextIsOpen());
    EXPECT_EQ(platformGLSwapBuffers(), 0);
    dlclose(gles);
  }
}

}  // namespace
