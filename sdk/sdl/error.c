// The last error, as SDL keeps it: one message for the program.
#include <stdarg.h>
#include <stdio.h>

#include "sdl_internal.h"

static char message[256];

void SDL_SetError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
}

char* SDL_GetError(void) { return message; }
void SDL_ClearError(void) { message[0] = 0; }
