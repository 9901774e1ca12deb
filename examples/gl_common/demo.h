// What the two OpenGL ES demos share: setting up through the host's EGL,
// checking what was drawn at chosen points with glReadPixels, and, when a
// test watches the window, telling it the frame is shown and waiting until
// it has read the frame back from the X server.
//
// Settings, section [Demo] of app.yve: "Frames" (how many frames to draw),
// "Handshake" (1: write gl-shown.txt with the points of the last frame, then
// wait for gl-read.txt before ending).
//
// Include <GLES/gl.h> or <GLES2/gl2.h> before this header.
#ifndef DEMO_GL_H
#define DEMO_GL_H

#include <EGL/egl.h>
#include <stdio.h>

#include <ruq/ruq.h>

#define DEMO_GRID 6         // points per row and column
#define DEMO_TOLERANCE 3    // per channel, for interpolated shades

typedef struct {
  const char* name;
  int checks;
  int failed;
  EGLDisplay display;
  EGLSurface surface;
  int width, height;
} Demo;

static inline int demoSetting(const char* key, int fallback) {
  int32_t value = fallback;
  if (ruqConfigGetInt("Demo", key, &value) != 0) value = fallback;
  return (int)value;
}

static inline int demoCheck(Demo* demo, int passed, const char* what) {
  demo->checks++;
  if (!passed) {
    demo->failed++;
    printf("%s: FAILED %s\n", demo->name, what);
  }
  return passed;
}

// eglGetDisplay to eglMakeCurrent, the way a game does it. 0 on success.
static inline int demoStartEgl(Demo* demo, EGLint renderableBit, EGLint clientVersion) {
  demo->display = eglGetDisplay((EGLNativeDisplayType)(intptr_t)ruqGLGetNativeHandle());
  EGLint major = 0, minor = 0;
  if (!demoCheck(demo, demo->display != EGL_NO_DISPLAY, "eglGetDisplay") ||
      !demoCheck(demo, eglInitialize(demo->display, &major, &minor) == EGL_TRUE, "eglInitialize"))
    return 1;
  const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16,
                               EGL_RENDERABLE_TYPE, renderableBit, EGL_NONE};
  EGLConfig config = 0;
  EGLint count = 0;
  if (!demoCheck(demo, eglChooseConfig(demo->display, attributes, &config, 1, &count) == EGL_TRUE && count == 1,
                 "eglChooseConfig"))
    return 1;
  demo->surface = eglCreateWindowSurface(demo->display, config, (EGLNativeWindowType)0, 0);
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE};
  EGLContext context = eglCreateContext(demo->display, config, EGL_NO_CONTEXT, contextAttributes);
  if (!demoCheck(demo, demo->surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT, "surface and context") ||
      !demoCheck(demo, eglMakeCurrent(demo->display, demo->surface, demo->surface, context) == EGL_TRUE,
                 "eglMakeCurrent"))
    return 1;
  return 0;
}

static inline int demoClose(int a, int b) { return a - b <= DEMO_TOLERANCE && b - a <= DEMO_TOLERANCE; }

// The pixel at (x, y) from the bottom left, as glReadPixels gives it.
static inline void demoReadPixel(int x, int y, unsigned char rgb[3]) {
  unsigned char rgba[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  rgb[0] = rgba[0], rgb[1] = rgba[1], rgb[2] = rgba[2];
}

typedef int (*DemoExpected)(int frame, int x, int y, int width, int height, unsigned char rgb[3]);

// The grid's points of `frame`: each that is not on an edge is read back and
// compared; with `shown`, every compared point goes there as "x y r g b"
// (y from the top, as the X server counts).
static inline void demoCheckFrame(Demo* demo, int frame, DemoExpected expected, FILE* shown) {
  for (int row = 0; row < DEMO_GRID; row++) {
    for (int column = 0; column < DEMO_GRID; column++) {
      int x = (2 * column + 1) * demo->width / (2 * DEMO_GRID);
      int y = (2 * row + 1) * demo->height / (2 * DEMO_GRID);
      unsigned char want[3], got[3];
      if (expected(frame, x, y, demo->width, demo->height, want) < 0) continue;
      demoReadPixel(x, y, got);
      int same = demoClose(got[0], want[0]) && demoClose(got[1], want[1]) && demoClose(got[2], want[2]);
      char what[160];
      snprintf(what, sizeof what, "frame %d at (%d, %d): read %d %d %d, expected %d %d %d", frame, x, y, got[0],
               got[1], got[2], want[0], want[1], want[2]);
      demoCheck(demo, same, what);
      if (shown) fprintf(shown, "%d %d %d %d %d\n", x, demo->height - 1 - y, want[0], want[1], want[2]);
    }
  }
}

static inline int demoFileExists(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file) fclose(file);
  return file != 0;
}

// The list of the last frame's points for a watching test, opened before
// that frame is checked (null without "Handshake").
static inline FILE* demoShownOpen(Demo* demo) {
  if (!demoSetting("Handshake", 0)) return 0;
  FILE* shown = fopen("gl-shown.tmp", "wb");
  if (demoCheck(demo, shown != 0, "gl-shown.tmp can be written")) fprintf(shown, "%d %d\n", demo->width, demo->height);
  return shown;
}

// After the last frame is on the window: tell the watching test, and wait
// (yielding, so the host keeps its events going) until it has read it.
static inline void demoShownWait(FILE* shown) {
  fclose(shown);
  rename("gl-shown.tmp", "gl-shown.txt");
  // A bound, so a test that died does not leave the demo running for ever.
  for (int i = 0; i < 60000 && !demoFileExists("gl-read.txt"); i++) ruqDeviceYield(10);
}

// The summary line and the exit code: the number of failed checks.
static inline int demoEnd(Demo* demo, int frames) {
  printf("%s: %d frames, %d checks, %d failed\n", demo->name, frames, demo->checks, demo->failed);
  return demo->failed > 100 ? 100 : demo->failed;
}

#endif
