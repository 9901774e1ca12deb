// The host's EGL and the GL device's answers as a module sees them, through
// the export table. What the libraries are is told by [gltest] in app.yve:
// "Loaded" 2 (OpenGL ES 2.0), 1 (1.x) or 0 (none usable), and "Forced", the
// "GLForceDLLVersion" in force (0 for none).
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <stddef.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

// Reads one integer from [gltest]. If the key can't be read, value is set back to fallback, so the
// result does not depend on what the failed call left in it.
static int setting(const char* key, int fallback) {
  int32_t value = fallback;
  if (ruqConfigGetInt("gltest", key, &value) != 0) value = fallback;
  return (int)value;
}

// The handles the host is expected to give out are small fixed numbers, so the checks can compare
// them directly. Wrong handles are made the same way: (EGLDisplay)12 is a bad display although 12
// is also the value of SURFACE.
#define D ((EGLDisplay)11)
#define SURFACE ((EGLSurface)12)
#define CONFIG ((EGLConfig)13)
#define CONTEXT ((EGLContext)14)

// Every slot answers 0, whatever it is asked: OpenGL ES is not usable.
static void checkNothingAnswers(void) {
  // 7 is a marker: the failed eglInitialize must leave major alone, so it still holds 7
  // afterwards.
  EGLint major = 7;
  RUQ_CHECK(eglGetDisplay(EGL_DEFAULT_DISPLAY) == EGL_NO_DISPLAY);
  RUQ_CHECK(eglGetDisplay((EGLNativeDisplayType)10) == EGL_NO_DISPLAY);
  RUQ_CHECK_EQ(eglInitialize(D, &major, NULL), EGL_FALSE);
  RUQ_CHECK_EQ(major, 7);
  // Real EGL reports "no error" as EGL_SUCCESS, which is not 0, so a 0 here shows that the slot
  // itself is answering.
  RUQ_CHECK_EQ(eglGetError(), 0);
  RUQ_CHECK(eglQueryString(D, EGL_VENDOR) == NULL);
  RUQ_CHECK(eglCreateWindowSurface(D, CONFIG, 0, NULL) == EGL_NO_SURFACE);
  RUQ_CHECK(eglCreateContext(D, CONFIG, EGL_NO_CONTEXT, NULL) == EGL_NO_CONTEXT);
  RUQ_CHECK_EQ(eglSwapBuffers(D, SURFACE), EGL_FALSE);
  RUQ_CHECK_EQ(eglBindAPI(EGL_OPENGL_ES_API), EGL_FALSE);
  RUQ_CHECK(eglGetProcAddress("glClear") == NULL);
  RUQ_CHECK(glGetString(GL_VERSION) == NULL);
  RUQ_CHECK_EQ(glCreateShader(GL_VERTEX_SHADER), 0);
  RUQ_CHECK_EQ(glGetError(), 0);
  RUQ_CHECK_EQ(ruqGLGetInt(RUQ_GL_PROP_VERSION), 0);
  RUQ_CHECK_EQ(ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION), 0);
  // The rest of the host goes on as ever.
  RUQ_CHECK(ruqTimerGetMs() >= 0);
  RUQ_CHECK(ruqDeviceGetString(RUQ_DEVICE_STR_HOST_VERSION) != NULL);
  // The native handle is 10 even without a usable library, the same value that checkLibraries
  // expects with one.
  RUQ_CHECK_EQ(ruqGLGetNativeHandle(), 10);
}

// Has to run before the other checks: it starts by expecting that no display was obtained, and it
// leaves D obtained and initialized for them.
static void checkDisplay(void) {
  RUQ_CHECK_EQ(eglInitialize(D, NULL, NULL), EGL_FALSE);  // no display obtained yet
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);
  // Only the native handle, 10, or EGL_DEFAULT_DISPLAY gives a display here; 5 is refused and sets
  // the error code.
  RUQ_CHECK(eglGetDisplay((EGLNativeDisplayType)5) == EGL_NO_DISPLAY);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);  // reading does not reset it
  RUQ_CHECK(eglGetDisplay((EGLNativeDisplayType)10) == D);
  // The successful eglGetDisplay put the code back to EGL_SUCCESS; the two reads above did not.
  RUQ_CHECK_EQ(eglGetError(), EGL_SUCCESS);
  RUQ_CHECK(eglGetDisplay(EGL_DEFAULT_DISPLAY) == D);
  RUQ_CHECK(eglGetDisplay((EGLNativeDisplayType)(intptr_t)ruqGLGetNativeHandle()) == D);
  RUQ_CHECK(eglGetCurrentDisplay() == D);

  EGLint major = 0, minor = 0;
  // Version 1.3 is expected whether Loaded is 1 or 2, although RUQ_GL_PROP_EGL_VERSION differs
  // between the two in checkLibraries.
  RUQ_CHECK_EQ(eglInitialize(D, &major, &minor), EGL_TRUE);
  RUQ_CHECK_EQ(major, 1);
  RUQ_CHECK_EQ(minor, 3);
  // Initializing again is allowed, and both version pointers may be null.
  RUQ_CHECK_EQ(eglInitialize(D, NULL, NULL), EGL_TRUE);
  RUQ_CHECK_EQ(eglInitialize((EGLDisplay)12, &major, &minor), EGL_FALSE);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);

  RUQ_CHECK_STR(eglQueryString(D, EGL_VENDOR), "Pellowrithe (fake egl)");
  RUQ_CHECK_STR(eglQueryString(D, EGL_VERSION), "1.3");
  RUQ_CHECK_STR(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "");
  RUQ_CHECK(eglQueryString(D, EGL_CLIENT_APIS) == NULL);
}

static void checkConfigs(void) {
  EGLConfig configs[2] = {0, 0};
  EGLint count = -1;
  RUQ_CHECK_EQ(eglGetConfigs(D, configs, 2, &count), EGL_TRUE);
  RUQ_CHECK_EQ(count, 1);
  RUQ_CHECK(configs[0] == CONFIG);
  // Cleared so that a write would show: with room for 0 configs the call still succeeds and counts
  // 1, but must not touch the array.
  configs[0] = 0;
  RUQ_CHECK_EQ(eglGetConfigs(D, configs, 0, &count), EGL_TRUE);
  RUQ_CHECK(count == 1 && configs[0] == 0);
  RUQ_CHECK_EQ(eglGetConfigs((EGLDisplay)12, configs, 2, &count), EGL_FALSE);
  // A bad display sets the count to 0 instead of leaving the 1 from the call before.
  RUQ_CHECK_EQ(count, 0);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);

  // A failed choice leaves the error code as it was.
  const EGLint window[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_NONE};
  // The red size is the same 8 that the window list asks for, so it is the surface type, which
  // lacks EGL_WINDOW_BIT, that makes this choice fail.
  const EGLint unsupported[] = {EGL_RED_SIZE, 8, EGL_SURFACE_TYPE, 0x80, EGL_NONE};
  count = -1;
  RUQ_CHECK_EQ(eglChooseConfig((EGLDisplay)12, window, configs, 1, &count), EGL_FALSE);
  RUQ_CHECK_EQ(count, 0);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);
  // Room for 0 configs is a failure here, unlike in eglGetConfigs above.
  RUQ_CHECK_EQ(eglChooseConfig(D, window, configs, 0, &count), EGL_FALSE);
  count = -1;
  configs[0] = 0;
  RUQ_CHECK_EQ(eglChooseConfig(D, unsupported, configs, 1, &count), EGL_FALSE);
  // When no config matches, count and configs keep their old values, whereas the bad display above
  // set count to 0.
  RUQ_CHECK(count == -1 && configs[0] == 0);
  RUQ_CHECK_EQ(eglChooseConfig(D, window, configs, 1, &count), EGL_TRUE);
  RUQ_CHECK(count == 1 && configs[0] == CONFIG);
  RUQ_CHECK_EQ(eglGetError(), EGL_SUCCESS);
  // A null attribute list and a null config array are both accepted.
  RUQ_CHECK_EQ(eglChooseConfig(D, NULL, NULL, 1, &count), EGL_TRUE);

  // Pairs of an attribute and the value the single config must report for it.
  static const EGLint table[][2] = {
      {EGL_BUFFER_SIZE, 8}, {EGL_ALPHA_SIZE, 0},     {EGL_BLUE_SIZE, 8},       {EGL_GREEN_SIZE, 8},
      {EGL_RED_SIZE, 8},    {EGL_DEPTH_SIZE, 24},    {EGL_CONFIG_CAVEAT, 0},   {EGL_CONFIG_ID, 0},
      {EGL_SAMPLES, 4},     {EGL_SAMPLE_BUFFERS, 1}, {EGL_SURFACE_TYPE, EGL_WINDOW_BIT},
  };
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; i++) {
    // Starts at -1 so that attributes whose value is 0, such as EGL_ALPHA_SIZE, are seen to be
    // written and not just left alone.
    EGLint value = -1;
    RUQ_CHECK_EQ(eglGetConfigAttrib(D, CONFIG, table[i][0], &value), EGL_TRUE);
    RUQ_CHECK_EQ(value, table[i][1]);
  }
  // 99 shows that a failed query writes 0 to the result; both an attribute the config does not
  // answer and an unknown config do so.
  EGLint value = 99;
  RUQ_CHECK_EQ(eglGetConfigAttrib(D, CONFIG, EGL_STENCIL_SIZE, &value), EGL_FALSE);
  RUQ_CHECK_EQ(value, 0);
  value = 99;
  RUQ_CHECK_EQ(eglGetConfigAttrib(D, (EGLConfig)7, EGL_RED_SIZE, &value), EGL_FALSE);
  RUQ_CHECK_EQ(value, 0);
}

// Needs the display from checkDisplay. The steps depend on each other: the context comes first,
// then a swap that fails for want of a surface, then the surface, the swaps and the destruction.
static void checkContextAndSurface(void) {
  RUQ_CHECK(eglCreateContext((EGLDisplay)12, CONFIG, EGL_NO_CONTEXT, NULL) == EGL_NO_CONTEXT);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);
  RUQ_CHECK(eglCreateContext(D, (EGLConfig)7, EGL_NO_CONTEXT, NULL) == EGL_NO_CONTEXT);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_CONFIG);
  RUQ_CHECK(eglCreateContext(D, CONFIG, EGL_NO_CONTEXT, NULL) == CONTEXT);
  RUQ_CHECK_EQ(eglGetError(), EGL_SUCCESS);
  // Creating the context is enough to make it current; eglMakeCurrent has not been called yet.
  RUQ_CHECK(eglGetCurrentContext() == CONTEXT);

  RUQ_CHECK_EQ(eglSwapBuffers(D, SURFACE), EGL_FALSE);  // no surface made yet
  // The display and config are both wrong on purpose: creating a surface checks neither, while
  // eglCreateContext above refuses each of them.
  RUQ_CHECK(eglCreateWindowSurface((EGLDisplay)99, (EGLConfig)99, 0, NULL) == SURFACE);
  RUQ_CHECK(eglGetCurrentSurface(EGL_DRAW) == SURFACE);
  RUQ_CHECK(eglGetCurrentSurface(EGL_READ) == SURFACE);
  RUQ_CHECK_EQ(eglMakeCurrent(D, SURFACE, SURFACE, CONTEXT), EGL_TRUE);
  RUQ_CHECK_EQ(eglMakeCurrent((EGLDisplay)12, SURFACE, SURFACE, CONTEXT), EGL_FALSE);
  // A swap needs both the right display and the right surface, so each is wrong in turn before the
  // pair that succeeds.
  RUQ_CHECK_EQ(eglSwapBuffers(D, (EGLSurface)13), EGL_FALSE);
  RUQ_CHECK_EQ(eglSwapBuffers((EGLDisplay)12, SURFACE), EGL_FALSE);
  RUQ_CHECK_EQ(eglSwapBuffers(D, SURFACE), EGL_TRUE);

  RUQ_CHECK_EQ(eglDestroySurface(D, (EGLSurface)13), EGL_FALSE);
  RUQ_CHECK_EQ(eglDestroySurface(D, SURFACE), EGL_TRUE);
  RUQ_CHECK(eglGetCurrentSurface(EGL_DRAW) == SURFACE);  // nothing changes
  RUQ_CHECK_EQ(eglDestroyContext(D, (EGLContext)13), EGL_FALSE);
  RUQ_CHECK_EQ(eglDestroyContext(D, CONTEXT), EGL_TRUE);
  // Unlike the surface, a destroyed context is no longer reported as current.
  RUQ_CHECK(eglGetCurrentContext() == EGL_NO_CONTEXT);

  // The slots that only answer 0.
  EGLint value = 0;
  RUQ_CHECK(eglCreatePbufferSurface(D, CONFIG, NULL) == EGL_NO_SURFACE);
  RUQ_CHECK(eglCreatePixmapSurface(D, CONFIG, 0, NULL) == EGL_NO_SURFACE);
  RUQ_CHECK_EQ(eglBindTexImage(D, SURFACE, EGL_BACK_BUFFER), EGL_FALSE);
  RUQ_CHECK_EQ(eglReleaseTexImage(D, SURFACE, EGL_BACK_BUFFER), EGL_FALSE);
  RUQ_CHECK_EQ(eglCopyBuffers(D, SURFACE, 0), EGL_FALSE);
  RUQ_CHECK_EQ(eglQueryContext(D, CONTEXT, EGL_CONFIG_ID, &value), EGL_FALSE);
  RUQ_CHECK_EQ(eglQuerySurface(D, SURFACE, EGL_WIDTH, &value), EGL_FALSE);
  RUQ_CHECK_EQ(eglSurfaceAttrib(D, SURFACE, EGL_SWAP_BEHAVIOR, 0), EGL_FALSE);
  RUQ_CHECK_EQ(eglSwapInterval(D, 1), EGL_FALSE);
  RUQ_CHECK_EQ(eglWaitGL(), EGL_FALSE);
  RUQ_CHECK_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_FALSE);
}

static void checkTerminate(void) {
  // checkContextAndSurface destroyed its context, so a new one is made; otherwise the check below
  // could not show that eglTerminate clears it.
  RUQ_CHECK(eglCreateContext(D, CONFIG, EGL_NO_CONTEXT, NULL) == CONTEXT);
  RUQ_CHECK_EQ(eglTerminate((EGLDisplay)12), EGL_TRUE);  // whatever the display
  RUQ_CHECK_EQ(eglGetError(), EGL_SUCCESS);
  RUQ_CHECK(eglGetCurrentDisplay() == EGL_NO_DISPLAY);
  RUQ_CHECK(eglGetCurrentContext() == EGL_NO_CONTEXT);
  // Terminating forgets the display, so it must be obtained again with eglGetDisplay before
  // eglInitialize succeeds.
  RUQ_CHECK_EQ(eglInitialize(D, NULL, NULL), EGL_FALSE);
  RUQ_CHECK_EQ(eglGetError(), EGL_BAD_DISPLAY);
  RUQ_CHECK(eglGetDisplay(EGL_DEFAULT_DISPLAY) == D);
  RUQ_CHECK_EQ(eglInitialize(D, NULL, NULL), EGL_TRUE);
}

// The GL device's own slots and what the libraries give.
static void checkLibraries(int loaded, int forced) {
  RUQ_CHECK_EQ(ruqGLGetNativeHandle(), 10);
  RUQ_CHECK_EQ(ruqGLNoOp(), 0);
  RUQ_CHECK_EQ(ruqGLGetInt(2), -1);
  RUQ_CHECK_EQ(ruqGLGetError(), ERR_PARAM);
  // Reading this error resets it, unlike eglGetError, so the second read gives 0.
  RUQ_CHECK_EQ(ruqGLGetError(), 0);
  RUQ_CHECK_EQ(ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION), loaded == 2 ? 0x103 : 0x101);
  int32_t version = ruqGLGetInt(RUQ_GL_PROP_VERSION);
  // A forced version is reported as it stands, whichever library is loaded, so it is tested first.
  if (forced) {
    RUQ_CHECK_EQ(version, forced);
  } else if (loaded == 2) {
    RUQ_CHECK(version >= 0x200);  // Mesa gives the newest OpenGL ES its context can
  } else {
    RUQ_CHECK_EQ(version, 0x101);
  }
  RUQ_CHECK_EQ(ruqGLGetError(), 0);

  // The GL calls from here on must work although checkContextAndSurface has already destroyed
  // CONTEXT.
  const char* text = (const char*)glGetString(GL_VERSION);
  RUQ_CHECK(text != NULL);
  RUQ_CHECK(eglGetProcAddress("glClear") != NULL);
  if (loaded == 2) {
    RUQ_CHECK_EQ(eglBindAPI(EGL_OPENGL_ES_API), EGL_TRUE);  // the library's own
    RUQ_CHECK_EQ(eglQueryAPI(), EGL_OPENGL_ES_API);
    GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    RUQ_CHECK(shader != 0);
    glDeleteShader(shader);
  } else {
    // 2.0-only functions are missing from the 1.x library: the null function.
    RUQ_CHECK_EQ(glCreateShader(GL_VERTEX_SHADER), 0);
    // A real glGetUniformLocation answers -1 when it finds nothing, so 0 points to the null
    // function.
    RUQ_CHECK_EQ(glGetUniformLocation(1, "x"), 0);
  }
  // What the context draws is what it reads back.
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char rgba[4] = {0, 0, 0, 0};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Green was cleared to 1.0, which reads back as 255 in 8 bits. Alpha is not compared; the config
  // reports an EGL_ALPHA_SIZE of 0.
  RUQ_CHECK(rgba[0] == 0 && rgba[1] == 255 && rgba[2] == 0);
  RUQ_CHECK_EQ(glGetError(), GL_NO_ERROR);
}

int main(void) {
  int loaded = setting("Loaded", 2);
  // Without a usable library the other checks would all meet zeros, so only checkNothingAnswers
  // runs.
  if (loaded == 0) {
    checkNothingAnswers();
    return ruqTestExit();
  }
  checkDisplay();
  checkConfigs();
  checkContextAndSurface();
  checkLibraries(loaded, setting("Forced", 0));
  checkTerminate();
  return ruqTestExit();
}
