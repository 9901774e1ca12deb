/*
 * Opens SDL_mixer at run time and hands out its functions through one table shared by the whole
 * program. The first mixLibrary() makes the single attempt, and bind() fills the table by name;
 * the outcome kept in `load` decides whether callers get the table or null.
 */
#include "media/mix_library.h"

#include <dlfcn.h>
#include <stdio.h>

namespace {

enum class Load { NotTried, Loaded, Missing };

Load load = Load::NotTried;
MixLibrary table;
// Kept as a pointer, not a copy: a name given to mixLibraryUseFile must stay valid until the first
// mixLibrary() has returned.
const char* fileName = MIX_LIBRARY_NAME;

struct Entry {
  const char* symbol;
  // Address of a field of `table`, viewed as void* because that is what dlsym returns.
  void** slot;
};

// Fills `table` in place and stops at the first missing symbol, so after false the earlier slots
// are already set and the caller must clear them.
bool bind(void* handle) {
  const Entry entries[] = {
      {"Mix_OpenAudio", reinterpret_cast<void**>(&table.openAudio)},
      {"Mix_CloseAudio", reinterpret_cast<void**>(&table.closeAudio)},
      {"Mix_QuerySpec", reinterpret_cast<void**>(&table.querySpec)},
      {"Mix_SetPostMix", reinterpret_cast<void**>(&table.setPostMix)},
      {"Mix_HookMusicFinished", reinterpret_cast<void**>(&table.hookMusicFinished)},
      {"Mix_LoadMUSType_RW", reinterpret_cast<void**>(&table.loadMusicTypeRW)},
      {"Mix_FreeMusic", reinterpret_cast<void**>(&table.freeMusic)},
      {"Mix_PlayMusic", reinterpret_cast<void**>(&table.playMusic)},
      {"Mix_HaltMusic", reinterpret_cast<void**>(&table.haltMusic)},
      {"Mix_PauseMusic", reinterpret_cast<void**>(&table.pauseMusic)},
      {"Mix_ResumeMusic", reinterpret_cast<void**>(&table.resumeMusic)},
  };
  for (const Entry& entry : entries) {
    dlerror();
    *entry.slot = dlsym(handle, entry.symbol);
    if (!*entry.slot) {
      printf("sound: %s has no function %s (an SDL_mixer older than 1.2.12?): the game's sound and music "
             "are unavailable. Install SDL_mixer 1.2.12 or later (Debian package libsdl-mixer1.2).\n",
             fileName, entry.symbol);
      return false;
    }
  }
  return true;
}

}  // namespace

const MixLibrary* mixLibrary() {
  if (load == Load::NotTried) {
    // Set before the attempt, so both failure paths below leave it at Missing.
    load = Load::Missing;
    // Local: nothing else is to bind to SDL_mixer's names; its own references
    // to SDL (SDL_OpenAudio included) still resolve in the program first.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      printf("sound: SDL_mixer cannot be loaded (%s): the game's sound and music are unavailable. Install "
             "SDL_mixer 1.2 (Debian package libsdl-mixer1.2) with its decoders.\n",
             reason ? reason : fileName);
    } else if (!bind(handle)) {
      // The slots filled before the failure point into the library and would dangle once it is
      // closed.
      table = MixLibrary{};
      dlclose(handle);
    } else {
      // The handle is never closed from here on, which keeps the table's pointers valid.
      load = Load::Loaded;
    }
    fflush(stdout);
  }
  return mixLibraryLoaded();
}

const MixLibrary* mixLibraryLoaded() { return load == Load::Loaded ? &table : nullptr; }

void mixLibraryUseFile(const char* name) {
  // After the first attempt, failed or not, a new name is ignored.
  if (load == Load::NotTried) fileName = name ? name : MIX_LIBRARY_NAME;
}
