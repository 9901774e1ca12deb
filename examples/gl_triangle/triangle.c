// OpenGL ES 2.0 demo: a shaded triangle turning about the centre of the
// screen, drawn with shaders through the host's EGL. It checks its own
// frames: at a quarter turn apart, points of a grid are read back with
// glReadPixels and compared with the colours the triangle must have there.
// The exit code is the number of failed checks.
#include "scene.h"

#include "../gl_common/demo.h"

int main(void) {
  Demo demo = {.name = "triangle"};
  int frames = demoSetting("Frames", 2 * TRIANGLE_FRAMES_PER_TURN);
  demoCheck(&demo, ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION) == 0x103, "the OpenGL ES 2.0 libraries are loaded");
  if (demoStartEgl(&demo, EGL_OPENGL_ES2_BIT, 2) != 0) return demoEnd(&demo, 0);
  demoCheck(&demo, ruqGLGetInt(RUQ_GL_PROP_VERSION) >= 0x200, "the context is OpenGL ES 2.0 or later");
  printf("triangle: %s on %s\n", (const char*)glGetString(GL_VERSION), (const char*)glGetString(GL_RENDERER));

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  demo.width = viewport[2];
  demo.height = viewport[3];
  char log[512];
  TriangleScene scene;
  if (!demoCheck(&demo, demo.width > 0 && demo.height > 0, "the surface has a size") ||
      !demoCheck(&demo, triangleSceneSetup(&scene, log, sizeof log) == 0, log))
    return demoEnd(&demo, 0);

  int frame = 0;
  for (; frame < frames && !ruqDeviceQuitRequested(); frame++) {
    triangleSceneDraw(&scene, frame);
    FILE* shown = frame == frames - 1 ? demoShownOpen(&demo) : 0;
    if (frame % (TRIANGLE_FRAMES_PER_TURN / 4) == 0 || shown)
      demoCheckFrame(&demo, frame, triangleSceneExpected, shown);
    demoCheck(&demo, glGetError() == GL_NO_ERROR, "no OpenGL ES error");
    eglSwapBuffers(demo.display, demo.surface);
    if (shown) demoShownWait(shown);
    ruqDeviceYield(0);
  }
  return demoEnd(&demo, frame);
}
