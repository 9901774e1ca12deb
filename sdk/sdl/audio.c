// Audio: the program's callback as the generator of one host sound channel.
#include "sdl_internal.h"

void sdlAudioStop(void) {}
