// OpenGL ES 1.1 demo: a lit cube spinning about its vertical axis, drawn with
// the fixed-function pipeline (vertex arrays, a directional light, depth
// test) through the host's EGL. With no ambient light and the light along the
// line of sight, a face shows its diffuse colour times the cosine of its
// turn, so the frames are checked exactly at points of a grid. The exit code
// is the number of failed checks.
#include <GLES/gl.h>

#include "../gl_common/demo.h"

#define FRAMES_PER_TURN 120
#define CLEAR_R 16
#define CLEAR_G 48
#define CLEAR_B 32
#define HALF 0.5f  // half the cube's edge; the view spans -1 to 1 across

// Diffuse colour of the faces (red, in channels of 255).
static const GLfloat kDiffuse[4] = {200 / 255.0f, 60 / 255.0f, 40 / 255.0f, 1.0f};

// The six faces, four corners each, with their normals.
static GLfloat positions[24][3];
static GLfloat normals[24][3];
static GLushort indices[36];

static void buildCube(void) {
  // Each face: the axis of its normal, its sign, and the two other axes.
  static const int axes[6][4] = {{2, 1, 0, 1}, {2, -1, 1, 0}, {0, 1, 2, 1}, {0, -1, 1, 2},
                                 {1, 1, 0, 2}, {1, -1, 2, 0}};
  static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int face = 0; face < 6; face++) {
    int axis = axes[face][0], sign = axes[face][1], u = axes[face][2], v = axes[face][3];
    for (int corner = 0; corner < 4; corner++) {
      GLfloat* p = positions[face * 4 + corner];
      GLfloat* n = normals[face * 4 + corner];
      p[axis] = sign * HALF;
      p[u] = corners[corner][0] * HALF;
      p[v] = corners[corner][1] * HALF;
      n[0] = n[1] = n[2] = 0;
      n[axis] = (GLfloat)sign;
    }
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) indices[face * 6 + i] = (GLushort)(face * 4 + order[i]);
  }
}

// Sine and cosine of the spin at `frame` (a polynomial; modules need no
// maths library).
static void spinOf(int frame, float* cosine, float* sine) {
  const float pi = 3.14159265f;
  int step = frame % FRAMES_PER_TURN;
  float a = 2.0f * pi * (float)step / (float)FRAMES_PER_TURN;
  if (a > pi) a -= 2.0f * pi;
  float sign = 1.0f;
  if (a > pi / 2) a = pi - a, sign = -1.0f;
  else if (a < -pi / 2) a = -pi - a, sign = -1.0f;
  float a2 = a * a;
  *sine = a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72))));
  *cosine = sign * (1 - a2 / 2 * (1 - a2 / 12 * (1 - a2 / 30 * (1 - a2 / 56 * (1 - a2 / 90)))));
}

static void drawCube(int frame) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(360.0f * (float)(frame % FRAMES_PER_TURN) / FRAMES_PER_TURN, 0, 1, 0);
  glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, indices);
}

// Seen along -z in an orthographic view, the cube turned by a about y shows
// at most two of its side faces. A face whose normal turned to (nx, 0, nz)
// is centred at HALF * nx on screen, HALF * nz wide on each side, and lit
// with brightness nz. Pixels within `edge` of a face's border may fall
// either way and are not judged.
static int cubeExpected(int frame, int x, int y, int width, int height, unsigned char rgb[3]) {
  float cosine, sine;
  spinOf(frame, &cosine, &sine);
  float px = ((float)x + 0.5f) / (float)width * 2.0f - 1.0f;
  // The view keeps the cube square: it spans -1 to 1 across, and as much
  // upwards as the screen's shape gives.
  float py = (((float)y + 0.5f) / (float)height * 2.0f - 1.0f) * (float)height / (float)width;
  // Faces turned towards the viewer: normal (sin a, 0, cos a) of the front,
  // (cos a, 0, -sin a) of the +x face, and their opposites.
  const float nx[4] = {sine, cosine, -sine, -cosine};
  const float nz[4] = {cosine, -sine, -cosine, sine};
  const float edge = 0.02f;
  if (py > -HALF + edge && py < HALF - edge) {
    for (int face = 0; face < 4; face++) {
      if (nz[face] <= 0.02f) continue;
      // The face's centre lies at HALF * normal; its half-width on screen is
      // HALF * nz (the other axis of the face projected).
      float centre = HALF * nx[face], half = HALF * nz[face];
      if (px > centre - half + edge && px < centre + half - edge) {
        for (int c = 0; c < 3; c++) rgb[c] = (unsigned char)(kDiffuse[c] * nz[face] * 255.0f + 0.5f);
        return 1;
      }
      if (px > centre - half - edge && px < centre + half + edge) return -1;
    }
  }
  float outside = px < 0 ? -px : px;
  float reach = HALF * ((cosine < 0 ? -cosine : cosine) + (sine < 0 ? -sine : sine));
  float vertical = py < 0 ? -py : py;
  if ((outside > reach - edge && outside < reach + edge && vertical < HALF + edge) ||
      (vertical > HALF - edge && vertical < HALF + edge))
    return -1;
  rgb[0] = CLEAR_R, rgb[1] = CLEAR_G, rgb[2] = CLEAR_B;
  return 0;
}

int main(void) {
  Demo demo = {.name = "cube"};
  int frames = demoSetting("Frames", 2 * FRAMES_PER_TURN);
  demoCheck(&demo, ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION) == 0x101, "the OpenGL ES 1.x libraries are loaded");
  if (demoStartEgl(&demo, EGL_OPENGL_ES_BIT, 1) != 0) return demoEnd(&demo, 0);
  demoCheck(&demo, ruqGLGetInt(RUQ_GL_PROP_VERSION) == 0x101, "the context is OpenGL ES 1.1");
  printf("cube: %s on %s\n", (const char*)glGetString(GL_VERSION), (const char*)glGetString(GL_RENDERER));

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  demo.width = viewport[2];
  demo.height = viewport[3];
  if (!demoCheck(&demo, demo.width > 0 && demo.height > 0, "the surface has a size")) return demoEnd(&demo, 0);

  buildCube();
  glClearColor(CLEAR_R / 255.0f, CLEAR_G / 255.0f, CLEAR_B / 255.0f, 1.0f);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  GLfloat aspect = (GLfloat)demo.height / (GLfloat)demo.width;
  glOrthof(-1, 1, -aspect, aspect, -2, 2);
  // Only diffuse light, from the viewer: a face's colour is its diffuse
  // colour times the cosine between its normal and the line of sight.
  const GLfloat none[4] = {0, 0, 0, 1};
  const GLfloat white[4] = {1, 1, 1, 1};
  const GLfloat towardsViewer[4] = {0, 0, 1, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kDiffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glNormalPointer(GL_FLOAT, 0, normals);

  int frame = 0;
  for (; frame < frames && !ruqDeviceQuitRequested(); frame++) {
    drawCube(frame);
    FILE* shown = frame == frames - 1 ? demoShownOpen(&demo) : 0;
    // Every twelfth of a turn: faces square on, at 30 and at 60 degrees.
    if (frame % (FRAMES_PER_TURN / 12) == 0 || shown) demoCheckFrame(&demo, frame, cubeExpected, shown);
    demoCheck(&demo, glGetError() == GL_NO_ERROR, "no OpenGL ES error");
    eglSwapBuffers(demo.display, demo.surface);
    if (shown) demoShownWait(shown);
    ruqDeviceYield(0);
  }
  return demoEnd(&demo, frame);
}
