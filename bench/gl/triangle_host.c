// The triangle demo's drawing through the host: EGL and OpenGL ES through the
// export table, timed with the host's clock. [Bench] "Frames" frames, each
// drawn, finished and swapped.
#include <GLES2/gl2.h>

#include "../../examples/gl_common/demo.h"
#include "../../examples/gl_triangle/scene.h"
#include "frame_check.h"

int main(void) {
  Demo demo = {.name = "bench"};
  int32_t frames = 200;
  ruqConfigGetInt("Bench", "Frames", &frames);
  if (demoStartEgl(&demo, EGL_OPENGL_ES2_BIT, 2) != 0) return 1;
  TriangleScene scene;
  char log[512];
  if (triangleSceneSetup(&scene, log, sizeof log) != 0) {
    printf("bench: %s\n", log);
    return 1;
  }
  int64_t started = ruqTimerGetMs();
  for (int frame = 0; frame < frames; frame++) {
    triangleSceneDraw(&scene, frame);
    glFinish();
    eglSwapBuffers(demo.display, demo.surface);
  }
  int64_t elapsed = ruqTimerGetMs() - started;
  printf("through the host: %d frames in %d ms\n", (int)frames, (int)elapsed);
  // Drawn again, untimed, for the pixels: after a swap the back buffer's are undefined.
  triangleSceneDraw(&scene, frames - 1);
  glFinish();
  frameCheckPrint(320, 480);
  return 0;
}
