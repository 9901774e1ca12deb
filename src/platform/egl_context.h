// The OpenGL ES context that the device's SDL makes with an OpenGL video mode,
// its buffer swap and its procedure-address lookup (SDL_GLES_GetProcAddress),
// made here from the machine's EGL, opened at run time: a window surface on
// SDL's X11 window when there is one, otherwise an off-screen pbuffer on
// Mesa's surfaceless platform.
#pragma once

#include <stdint.h>

// An X11 window to draw on: the connection and the window id.
struct PlatformWindow {
  void* display;
  unsigned long window;
};

// SDL's window, when its video runs on X11 and a mode is set. false otherwise
// (no video, the dummy driver, headless).
bool platformSDLWindow(PlatformWindow* out);

// Makes an OpenGL ES context of `majorVersion` (1 or 2) current on this
// thread: on `window` when given, else on a `width` x `height` pbuffer.
// 0, or 1 with the reason in platformGLFailure(). A context that is open
// already is closed first.
int platformGLContextOpen(int majorVersion, const PlatformWindow* window, int32_t width, int32_t height);
// Releases the context and its surface; EGL itself stays loaded for the next.
void platformGLContextClose();
bool platformGLContextIsOpen();
// 1 when the context draws on a window, 0 on a pbuffer (or none).
int platformGLContextOnWindow();

// Shows the frame drawn so far (a pbuffer keeps it where it is). 1 on success.
int platformGLSwapBuffers();
// EGL's address of an OpenGL ES or EGL function; null without EGL.
void* platformGLProcAddress(const char* name);

// What the last failed open tried and what went wrong, for a message.
const char* platformGLFailure();
