// OpenGL video modes over the host's EGL: one display, configuration,
// window surface and context, made when SDL_SetVideoMode asks for
// SDL_OPENGL and swapped by SDL_GL_SwapBuffers.
#include <stdlib.h>
#include <string.h>

#include <EGL/egl.h>
#include <ruq/gl.h>
#include <ruq/surface.h>

#include "sdl_internal.h"

// Makes and tears down the one EGL context behind an SDL_OPENGL video mode. Attributes set by the
// program wait in this table until sdlGLSetVideoMode reads them, so they must be set before the
// mode; otherwise it asks for 5, 6 and 5 bits of colour, 16 of depth and ES 1. The display,
// surface, context and configuration are shared statics: SDL_GL_SwapBuffers and
// SDL_GL_GetAttribute use them, and sdlGLClose puts the first three back to their empty values.
static int attributes[SDL_GL_CONTEXT_MINOR_VERSION + 1] = {
    [SDL_GL_RED_SIZE] = 5, [SDL_GL_GREEN_SIZE] = 6, [SDL_GL_BLUE_SIZE] = 5, [SDL_GL_DEPTH_SIZE] = 16,
    [SDL_GL_DOUBLEBUFFER] = 1, [SDL_GL_CONTEXT_MAJOR_VERSION] = 1};
static EGLDisplay display = EGL_NO_DISPLAY;
static EGLSurface surface = EGL_NO_SURFACE;
static EGLContext context = EGL_NO_CONTEXT;
static EGLConfig config;

int SDL_GL_LoadLibrary(const char* path) {
  (void)path;
  // A version of 0 stops sdlGLSetVideoMode here, before it makes any EGL call.
  if (!ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION)) {
    SDL_SetError("SDL_GL_LoadLibrary: the host has no OpenGL ES library loaded (is [RUQ] DisableGL set?)");
    return -1;
  }
  return 0;
}

void* SDL_GL_GetProcAddress(const char* proc) { return (void*)eglGetProcAddress(proc); }

int SDL_GL_SetAttribute(SDL_GLattr attr, int value) {
  // The unsigned cast turns a negative attribute into a large number, so one test guards both ends
  // of the table.
  if ((unsigned)attr > (unsigned)SDL_GL_CONTEXT_MINOR_VERSION) {
    SDL_SetError("SDL_GL_SetAttribute: unknown attribute %d", (int)attr);
    return -1;
  }
  attributes[attr] = value;
  return 0;
}

int SDL_GL_GetAttribute(SDL_GLattr attr, int* value) {
  if ((unsigned)attr > (unsigned)SDL_GL_CONTEXT_MINOR_VERSION || !value) {
    SDL_SetError("SDL_GL_GetAttribute: unknown attribute %d", (int)attr);
    return -1;
  }
  // With a context, what the configuration really has.
  static const EGLint names[] = {[SDL_GL_RED_SIZE] = EGL_RED_SIZE,     [SDL_GL_GREEN_SIZE] = EGL_GREEN_SIZE,
                                 [SDL_GL_BLUE_SIZE] = EGL_BLUE_SIZE,   [SDL_GL_ALPHA_SIZE] = EGL_ALPHA_SIZE,
                                 [SDL_GL_BUFFER_SIZE] = EGL_BUFFER_SIZE, [SDL_GL_DEPTH_SIZE] = EGL_DEPTH_SIZE,
                                 [SDL_GL_STENCIL_SIZE] = EGL_STENCIL_SIZE};
  EGLint got;
  // names ends at the stencil size, and its entry for SDL_GL_DOUBLEBUFFER is 0; both cases fall
  // back to the value asked for.
  if (context != EGL_NO_CONTEXT && attr <= SDL_GL_STENCIL_SIZE && names[attr] &&
      eglGetConfigAttrib(display, config, names[attr], &got) == EGL_TRUE) {
    *value = got;
    return 0;
  }
  *value = attributes[attr];
  return 0;
}

void SDL_GL_SwapBuffers(void) {
  if (surface != EGL_NO_SURFACE) eglSwapBuffers(display, surface);
}

// Also cleans up a half-made mode, so each handle is checked. The context is released as current
// before it is destroyed, and eglTerminate comes last because the other calls need the display. A
// second call returns at once.
void sdlGLClose(void) {
  if (display == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglTerminate(display);
  display = EGL_NO_DISPLAY;
  surface = EGL_NO_SURFACE;
  context = EGL_NO_CONTEXT;
}

SDL_Surface* sdlGLSetVideoMode(int width, int height, int bpp, Uint32 flags) {
  if (SDL_GL_LoadLibrary(NULL) != 0) return NULL;
  // A major version of 2 or more asks for ES 2, anything lower for ES 1.
  int version = attributes[SDL_GL_CONTEXT_MAJOR_VERSION] >= 2 ? 2 : 1;
  display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major, minor, count = 0;
  const EGLint wanted[] = {EGL_RED_SIZE, attributes[SDL_GL_RED_SIZE], EGL_GREEN_SIZE, attributes[SDL_GL_GREEN_SIZE],
                           EGL_BLUE_SIZE, attributes[SDL_GL_BLUE_SIZE], EGL_DEPTH_SIZE,
                           attributes[SDL_GL_DEPTH_SIZE], EGL_RENDERABLE_TYPE,
                           version == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT, EGL_NONE};
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
  // Each step needs the one before it, and || stops at the first failure.
  if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE ||
      eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count < 1 ||
      (surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)0, NULL)) == EGL_NO_SURFACE ||
      (context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes)) == EGL_NO_CONTEXT ||
      eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
    // The error code is read before sdlGLClose, whose own EGL calls would replace it.
    SDL_SetError("SDL_SetVideoMode: no OpenGL ES %d context (EGL error 0x%x)", version, (unsigned)eglGetError());
    sdlGLClose();
    return NULL;
  }
  SDL_Surface* s = calloc(1, sizeof *s);
  SDL_PixelFormat* f = sdlAllocFormat(bpp == 32 || bpp == 24 ? 32 : 16, 0, 0, 0, 0);
  if (!s || !f) {
    free(s);
    sdlFreeFormat(f);
    sdlGLClose();
    SDL_OutOfMemory();
    return NULL;
  }
  // The GL surface is the device's whole screen, whatever size was asked.
  s->format = f;
  s->w = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH);
  s->h = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  s->clip_rect.w = (Uint16)s->w;
  s->clip_rect.h = (Uint16)s->h;
  s->refcount = 1;
  // calloc left pixels NULL: drawing goes through OpenGL, not through the surface's memory.
  s->flags = SDL_OPENGL | (flags & SDL_FULLSCREEN) | SDL_PREALLOC;
  (void)width;
  (void)height;
  sdlScreen.surface = s;
  return s;
}
