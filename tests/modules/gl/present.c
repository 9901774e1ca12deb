// A GL game that also presents: every frame it clears the window to green
// with OpenGL ES, swaps, and then presents the 2D surface (filled with blue)
// through a blit handler that says the game showed the frame itself. The
// window must show the GL frame, never the 2D surface. It draws until the
// watching test makes "grabbed.txt"; it says "present: drawing" once the
// first frame is swapped.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

static int32_t shownItself(void* block, void* userData) {
  (void)block;
  (void)userData;
  return 1;
}

static int fileExists(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file) fclose(file);
  return file != 0;
}

int main(void) {
  EGLDisplay display = eglGetDisplay((EGLNativeDisplayType)(intptr_t)ruqGLGetNativeHandle());
  RUQ_CHECK(eglInitialize(display, 0, 0) == EGL_TRUE);
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = 0;
  EGLint count = 0;
  RUQ_CHECK(eglChooseConfig(display, attributes, &config, 1, &count) == EGL_TRUE);
  EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)0, 0);
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  RUQ_CHECK(eglMakeCurrent(display, surface, surface, context) == EGL_TRUE);
  RUQ_CHECK_EQ(ruqSurfaceRegisterCallback(RUQ_SURFACE_CB_BLIT, shownItself, 0), 0);
  if (ruqTestFailed) return ruqTestExit();

  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  int32_t pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  uint16_t blue = (uint16_t)ruqSurfaceRGBToPixel(0, 0, 255);
  int frames = 0;
  for (; !fileExists("grabbed.txt") && frames < 100000; frames++) {
    glClearColor(0.0f, 0.8f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(display, surface);
    uint8_t* pixels = (uint8_t*)ruqSurfaceGetPixels();
    for (int32_t y = 0; pixels && y < height; y++)
      for (int32_t x = 0; x < width; x++) ((uint16_t*)(pixels + y * pitch))[x] = blue;
    ruqSurfacePresent();
    if (frames == 0) printf("present: drawing\n");
    ruqDeviceYield(0);
  }
  printf("present: %d frames\n", frames);
  return ruqTestExit();
}
