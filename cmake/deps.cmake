find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(ZV_SDL REQUIRED IMPORTED_TARGET sdl)
# The host opens SDL_mixer at run time (src/media/mix_library.cpp) and uses
# only its header, which lies beside SDL's; the sound benchmark links it as
# its peer.
pkg_check_modules(ZV_SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
pkg_check_modules(ZV_LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ZV_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZV_JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(GTest REQUIRED)
