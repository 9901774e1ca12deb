// The peer: the triangle demo's drawing as a plain armel program calling
// Mesa's EGL and OpenGL ES directly, off screen on Mesa's surfaceless
// platform (what the host's context uses without a window), timed with the
// monotonic clock. Arguments: frames, width, height.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "../../examples/gl_triangle/scene.h"
#include "frame_check.h"

static long long nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 200;
  EGLint width = argc > 2 ? atoi(argv[2]) : 320, height = argc > 3 ? atoi(argv[3]) : 480;
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
  if (!display || !eglInitialize(display, NULL, NULL)) {
    printf("direct: no EGL display (0x%04X)\n", eglGetError());
    return 1;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 0,
                               EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return 1;
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  if (!surface || !context || !eglMakeCurrent(display, surface, surface, context)) {
    printf("direct: no context (0x%04X)\n", eglGetError());
    return 1;
  }
  TriangleScene scene;
  char log[512];
  if (triangleSceneSetup(&scene, log, sizeof log) != 0) {
    printf("direct: %s\n", log);
    return 1;
  }
  long long started = nowMs();
  for (int frame = 0; frame < frames; frame++) {
    triangleSceneDraw(&scene, frame);
    glFinish();
    eglSwapBuffers(display, surface);
  }
  long long elapsed = nowMs() - started;
  // Drawn again, untimed, for the pixels: after a swap the back buffer's are undefined.
  triangleSceneDraw(&scene, frames - 1);
  glFinish();
  frameCheckPrint(width, height);
  printf("calling Mesa directly: %d frames in %lld ms\n", frames, elapsed);
  eglTerminate(display);
  return 0;
}
