/*
 * Draws one triangle with OpenGL ES 2.0 and predicts in plain C what its pixels should be. Setup
 * must succeed first: it leaves the program, buffer and attribute arrays bound, and drawing relies
 * on that state. Drawing and prediction share the angle routine and the corner table, but the
 * rotation itself is written twice, so a change in the vertex shader must be repeated in
 * triangleSceneExpected.
 */
#include "scene.h"

// Corner positions (x, y) and colours (r, g, b) before turning.
static const GLfloat kCorners[3][5] = {
    {0.0f, 0.8f, 1.0f, 0.0f, 0.0f},
    {-0.7f, -0.6f, 0.0f, 1.0f, 0.0f},
    {0.7f, -0.6f, 0.0f, 0.0f, 1.0f},
};

static const char kVertexShader[] =
    "attribute vec2 position;\n"
    "attribute vec3 colour;\n"
    "uniform vec2 turn;\n"
    "varying vec3 shade;\n"
    "void main() {\n"
    "  gl_Position = vec4(turn.x * position.x - turn.y * position.y,\n"
    "                     turn.y * position.x + turn.x * position.y, 0.0, 1.0);\n"
    "  shade = colour;\n"
    "}\n";

// OpenGL ES 2.0 gives fragment shaders no default float precision, so without the precision line
// this does not compile.
static const char kFragmentShader[] =
    "precision mediump float;\n"
    "varying vec3 shade;\n"
    "void main() { gl_FragColor = vec4(shade, 1.0); }\n";

// Sine and cosine of frame steps, from a polynomial on the first eighth of
// the turn (no maths library in modules is needed).
static void turnOf(int frame, float* cosine, float* sine) {
  const float pi = 3.14159265f;
  int step = frame % TRIANGLE_FRAMES_PER_TURN;
  if (step < 0) step += TRIANGLE_FRAMES_PER_TURN;
  float a = 2.0f * pi * (float)step / (float)TRIANGLE_FRAMES_PER_TURN;
  // Reduce to [-pi, pi], then use symmetry to [-pi/2, pi/2].
  if (a > pi) a -= 2.0f * pi;
  // Mirroring about the vertical axis keeps the sine and flips only the cosine. At step 50 the
  // angle is 150 degrees, r becomes 30, and the results are 0.5 and -0.866.
  float c_sign = 1.0f, r = a;
  if (r > pi / 2) {
    r = pi - r;
    c_sign = -1.0f;
  } else if (r < -pi / 2) {
    r = -pi - r;
    c_sign = -1.0f;
  }
  float r2 = r * r;
  // Nested Taylor series up to r^9 here and r^10 below; so few terms are accurate only because r
  // is within a quarter turn of zero.
  float s = r * (1 - r2 / 6 * (1 - r2 / 20 * (1 - r2 / 42 * (1 - r2 / 72))));
  float c = 1 - r2 / 2 * (1 - r2 / 12 * (1 - r2 / 30 * (1 - r2 / 56 * (1 - r2 / 90))));
  *sine = s;
  *cosine = c_sign * c;
}

static GLuint compile(GLenum type, const char* source, char* log, int logSize) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, 0);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    glGetShaderInfoLog(shader, logSize, 0, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

int triangleSceneSetup(TriangleScene* scene, char* log, int logSize) {
  log[0] = 0;
  GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, log, logSize);
  // Skipped after a vertex failure, so the log still holds the vertex shader's message.
  GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, kFragmentShader, log, logSize) : 0;
  if (!vertex || !fragment) return 1;
  scene->program = glCreateProgram();
  glAttachShader(scene->program, vertex);
  glAttachShader(scene->program, fragment);
  // Locations take effect at the next link, so they are bound before it; they match the indices
  // given to glVertexAttribPointer.
  glBindAttribLocation(scene->program, 0, "position");
  glBindAttribLocation(scene->program, 1, "colour");
  glLinkProgram(scene->program);
  GLint linked = 0;
  glGetProgramiv(scene->program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glGetProgramInfoLog(scene->program, logSize, 0, log);
    return 1;
  }
  scene->turn = glGetUniformLocation(scene->program, "turn");
  glGenBuffers(1, &scene->buffer);
  glBindBuffer(GL_ARRAY_BUFFER, scene->buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  // With a buffer bound, the last argument is a byte offset into it: each corner takes 20 bytes,
  // position at 0 and colour at 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), (const void*)0);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), (const void*)(2 * sizeof(GLfloat)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glUseProgram(scene->program);
  glClearColor(TRIANGLE_CLEAR_R / 255.0f, TRIANGLE_CLEAR_G / 255.0f, TRIANGLE_CLEAR_B / 255.0f, 1.0f);
  return 0;
}

void triangleSceneDraw(const TriangleScene* scene, int frame) {
  float cosine, sine;
  turnOf(frame, &cosine, &sine);
  glClear(GL_COLOR_BUFFER_BIT);
  glUniform2f(scene->turn, cosine, sine);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

int triangleSceneExpected(int frame, int x, int y, int width, int height, unsigned char rgb[3]) {
  float cosine, sine;
  turnOf(frame, &cosine, &sine);
  float px = ((float)x + 0.5f) / (float)width * 2.0f - 1.0f;
  float py = ((float)y + 0.5f) / (float)height * 2.0f - 1.0f;
  float cx[3], cy[3];
  for (int i = 0; i < 3; i++) {
    cx[i] = cosine * kCorners[i][0] - sine * kCorners[i][1];
    cy[i] = sine * kCorners[i][0] + cosine * kCorners[i][1];
  }
  // Barycentric weights of the pixel centre.
  float area = (cx[1] - cx[0]) * (cy[2] - cy[0]) - (cx[2] - cx[0]) * (cy[1] - cy[0]);
  float w[3];
  // A weight is 1 at its own corner and 0 on the opposite edge. Turning keeps area at about 1.96,
  // never zero. The screen's centre at frame 0 has weights 0.429, 0.286 and 0.286, so its colour
  // is 109, 73, 73.
  w[1] = ((px - cx[0]) * (cy[2] - cy[0]) - (cx[2] - cx[0]) * (py - cy[0])) / area;
  w[2] = ((cx[1] - cx[0]) * (py - cy[0]) - (px - cx[0]) * (cy[1] - cy[0])) / area;
  w[0] = 1.0f - w[1] - w[2];
  float nearest = w[0];
  for (int i = 1; i < 3; i++)
    if (w[i] < nearest) nearest = w[i];
  // A pixel one or two away from an edge may fall either way.
  if (nearest > -0.03f && nearest < 0.03f) return -1;
  if (nearest < 0) {
    rgb[0] = TRIANGLE_CLEAR_R, rgb[1] = TRIANGLE_CLEAR_G, rgb[2] = TRIANGLE_CLEAR_B;
    return 0;
  }
  // The weights are now at least 0.03 and sum to 1, so v stays within 0 to 1.
  for (int c = 0; c < 3; c++) {
    float v = 0;
    for (int i = 0; i < 3; i++) v += w[i] * kCorners[i][2 + c];
    rgb[c] = (unsigned char)(v * 255.0f + 0.5f);
  }
  return 1;
}
