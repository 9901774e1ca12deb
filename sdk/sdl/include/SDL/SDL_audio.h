// One of the SDL 1.2 header names; SDL.h declares the whole interface.
#include "SDL.h"
