// The application interface: everything a module can call in the host.
// OpenGL ES and EGL come from the system's own headers (<EGL/egl.h>,
// <GLES/gl.h>, <GLES2/gl2.h>); this interface does not repeat them.
#ifndef RUQ_RUQ_H
#define RUQ_RUQ_H

#include "types.h"
#include "errors.h"
#include "callback.h"

#include "accelerometer.h"
#include "audio.h"
#include "camera.h"
#include "compression.h"
#include "config.h"
#include "crypto.h"
#include "debug.h"
#include "device.h"
#include "file.h"
#include "gl.h"
#include "keyboard.h"
#include "memory.h"
#include "pointer.h"
#include "securestorage.h"
#include "socket.h"
#include "sound.h"
#include "surface.h"
#include "timer.h"
#include "vibra.h"
#include "video.h"

// Headers of the devices still being written join as they appear.
#if __has_include(<ruq/ext.h>)
#include <ruq/ext.h>
#endif

#endif
