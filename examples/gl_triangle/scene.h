// The triangle demo's drawing, shared by the module and by the benchmark's
// plain program that calls Mesa directly: an OpenGL ES 2.0 triangle with a
// red, a green and a blue corner, turned about the screen's centre.
#ifndef TRIANGLE_SCENE_H
#define TRIANGLE_SCENE_H

#include <GLES2/gl2.h>

typedef struct {
  GLuint program;
  GLuint buffer;
  GLint turn;  // uniform vec2: cosine and sine of the angle
} TriangleScene;

// The background, exact in 8-bit channels.
#define TRIANGLE_CLEAR_R 32
#define TRIANGLE_CLEAR_G 32
#define TRIANGLE_CLEAR_B 96

// Frames per whole turn.
#define TRIANGLE_FRAMES_PER_TURN 120

// Compiles the shaders and fills the vertex buffer: 0, or 1 with the
// compiler's or linker's log in `log`.
int triangleSceneSetup(TriangleScene* scene, char* log, int logSize);
// Clears and draws the triangle turned by `frame` steps of the turn.
void triangleSceneDraw(const TriangleScene* scene, int frame);

// The colour the pixel at (x, y) (from the bottom left) of a width x height
// viewport should have at `frame`: 1 inside the triangle, 0 on the
// background, -1 too close to an edge to tell.
int triangleSceneExpected(int frame, int x, int y, int width, int height, unsigned char rgb[3]);

#endif
