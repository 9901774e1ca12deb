// SDL_RWops over the host's File API and over memory.
#include <stdlib.h>
#include <string.h>

#include <ruq/file.h>

#include "sdl_internal.h"

// Gives callers one stream interface over two kinds of storage: a host file handle, or a block of
// memory the caller supplies. An opener allocates an SDL_RWops, fills in its seek, read, write and
// close callbacks and stores its state under hidden; later calls go through those callbacks. The
// memory callbacks share base, here and stop, and keep here between the other two. The endian
// helpers at the end work on either kind, because they only use the callbacks. Closing frees the
// SDL_RWops, so it must not be used afterwards.
enum { RW_TYPE_UNKNOWN = 0, RW_TYPE_FILE = 1, RW_TYPE_MEMORY = 4, RW_TYPE_CONST_MEMORY = 5 };

SDL_RWops* SDL_AllocRW(void) {
  // Zeroed memory leaves the type at RW_TYPE_UNKNOWN and the callbacks null, so whoever allocates
  // must set them before the stream is used.
  SDL_RWops* rw = calloc(1, sizeof *rw);
  if (!rw) SDL_OutOfMemory();
  return rw;
}

void SDL_FreeRW(SDL_RWops* rw) { free(rw); }

static int fileSeek(SDL_RWops* rw, int offset, int whence) {
  if (whence < RW_SEEK_SET || whence > RW_SEEK_END) {
    SDL_SetError("SDL_RWseek: unknown origin %d (use RW_SEEK_SET, RW_SEEK_CUR or RW_SEEK_END)", whence);
    return -1;
  }
  if (ruqFileSeek(rw->hidden.host.file, offset, whence) != 0) {
    SDL_SetError("SDL_RWseek: the file cannot seek to %d from origin %d", offset, whence);
    return -1;
  }
  // Returns the resulting position rather than 0, so a seek by 0 from RW_SEEK_CUR reports where
  // the file stands.
  return ruqFileTell(rw->hidden.host.file);
}

static int fileRead(SDL_RWops* rw, void* ptr, int size, int count) {
  if (size <= 0 || count <= 0) return 0;
  // Reads single bytes, so a partial last object still reaches the buffer; the division below
  // counts whole objects only. With size 4, 10 bytes read give 2.
  uint32_t bytes = ruqFileRead(ptr, 1, (uint32_t)size * (uint32_t)count, rw->hidden.host.file);
  return (int)(bytes / (uint32_t)size);
}

static int fileWrite(SDL_RWops* rw, const void* ptr, int size, int count) {
  if (size <= 0 || count <= 0) return 0;
  // All or nothing for the caller: a partial write is reported as 0, though some objects may
  // already be in the file.
  if (ruqFileWrite(ptr, (uint32_t)size, (uint32_t)count, rw->hidden.host.file) != (uint32_t)count) {
    SDL_SetError("SDL_RWwrite: the file took fewer than %d objects of %d bytes (the drive may be full or "
                 "read-only)", count, size);
    return 0;
  }
  return count;
}

static int fileClose(SDL_RWops* rw) {
  int status = ruqFileClose(rw->hidden.host.file) == 0 ? 0 : -1;
  if (status) SDL_SetError("SDL_RWclose: the file could not be written out when it closed");
  // Freed even when the close failed, so the caller must not close again to retry.
  SDL_FreeRW(rw);
  return status;
}

SDL_RWops* SDL_RWFromFile(const char* name, const char* mode) {
  if (!name || !*name || !mode || !*mode) {
    SDL_SetError("SDL_RWFromFile: no file name or mode given");
    return NULL;
  }
  ruqFile* file = ruqFileOpen(name, mode);
  if (!file) {
    SDL_SetError("Couldn't open %s (mode \"%s\"): not found in the game's folders, or not allowed there", name,
                 mode);
    return NULL;
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    // No SDL_RWops exists to own the handle yet, so it is closed here or it would leak.
    ruqFileClose(file);
    return NULL;
  }
  rw->seek = fileSeek;
  rw->read = fileRead;
  rw->write = fileWrite;
  rw->close = fileClose;
  rw->type = RW_TYPE_FILE;
  rw->hidden.host.file = file;
  return rw;
}

SDL_RWops* SDL_RWFromFP(FILE* fp, int autoclose) {
  (void)fp;
  (void)autoclose;
  SDL_SetError("SDL_RWFromFP: not offered on this device; open the file with SDL_RWFromFile");
  return NULL;
}

static int memSeek(SDL_RWops* rw, int offset, int whence) {
  Uint8* base;
  switch (whence) {
    case RW_SEEK_SET: base = rw->hidden.mem.base; break;
    case RW_SEEK_CUR: base = rw->hidden.mem.here; break;
    case RW_SEEK_END: base = rw->hidden.mem.stop; break;
    default:
      SDL_SetError("SDL_RWseek: unknown origin %d (use RW_SEEK_SET, RW_SEEK_CUR or RW_SEEK_END)", whence);
      return -1;
  }
  // Positions stay inside the memory, as SDL's do.
  ptrdiff_t at = (base - rw->hidden.mem.base) + offset;
  ptrdiff_t size = rw->hidden.mem.stop - rw->hidden.mem.base;
  // Out-of-range targets are clamped, not refused: in 100 bytes, +20 from position 90 lands on 100
  // and returns 100.
  if (at < 0) at = 0;
  if (at > size) at = size;
  rw->hidden.mem.here = rw->hidden.mem.base + at;
  return (int)at;
}

// A short read takes the bytes that are left, a part of an object among
// them, and counts whole objects, as a read from a file does.
static int memRead(SDL_RWops* rw, void* ptr, int size, int count) {
  if (size <= 0 || count <= 0) return 0;
  size_t left = (size_t)(rw->hidden.mem.stop - rw->hidden.mem.here);
  size_t bytes = (size_t)size * (size_t)count;
  // With 10 bytes left, 3 objects of 4 bytes are cut from 12 bytes to 10; the call returns 2 and
  // the position is at the end.
  if (bytes > left) bytes = left;
  memcpy(ptr, rw->hidden.mem.here, bytes);
  rw->hidden.mem.here += bytes;
  return (int)(bytes / (size_t)size);
}

static int memWrite(SDL_RWops* rw, const void* ptr, int size, int count) {
  if (size <= 0 || count <= 0) return 0;
  size_t left = (size_t)(rw->hidden.mem.stop - rw->hidden.mem.here);
  // Unlike memRead, only whole objects are moved: with 10 bytes left and size 4, at most 2 are
  // written and 2 bytes stay untouched.
  size_t objects = left / (size_t)size;
  if (objects > (size_t)count) objects = (size_t)count;
  memcpy(rw->hidden.mem.here, ptr, objects * (size_t)size);
  rw->hidden.mem.here += objects * (size_t)size;
  return (int)objects;
}

static int constWrite(SDL_RWops* rw, const void* ptr, int size, int count) {
  (void)rw;
  (void)ptr;
  (void)size;
  (void)count;
  SDL_SetError("SDL_RWwrite: this memory was opened read-only with SDL_RWFromConstMem");
  // Returns -1, where the other write callbacks return 0 on failure, so callers should compare
  // with the expected count.
  return -1;
}

static int memClose(SDL_RWops* rw) {
  // Frees only the SDL_RWops; the memory block still belongs to the caller.
  SDL_FreeRW(rw);
  return 0;
}

static SDL_RWops* fromMemory(const void* mem, int size, int writable) {
  if (!mem || size < 0) {
    SDL_SetError("SDL_RWFromMem: no memory given, or a negative size (%d)", size);
    return NULL;
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return NULL;
  rw->seek = memSeek;
  rw->read = memRead;
  rw->write = writable ? memWrite : constWrite;
  rw->close = memClose;
  rw->type = writable ? RW_TYPE_MEMORY : RW_TYPE_CONST_MEMORY;
  // The block is used in place, not copied, so it must outlive the stream. The cast drops const,
  // and constWrite is what keeps read-only memory from being written.
  rw->hidden.mem.base = rw->hidden.mem.here = (Uint8*)mem;
  rw->hidden.mem.stop = (Uint8*)mem + size;
  return rw;
}

SDL_RWops* SDL_RWFromMem(void* mem, int size) { return fromMemory(mem, size, 1); }
SDL_RWops* SDL_RWFromConstMem(const void* mem, int size) { return fromMemory(mem, size, 0); }

Uint16 SDL_ReadLE16(SDL_RWops* rw) {
  // Bytes that a short read does not deliver stay 0, and the result of the read is not passed on,
  // so the end of data looks like zeros.
  Uint8 b[2] = {0, 0};
  SDL_RWread(rw, b, 1, 2);
  return (Uint16)(b[0] | b[1] << 8);
}
Uint16 SDL_ReadBE16(SDL_RWops* rw) {
  Uint8 b[2] = {0, 0};
  SDL_RWread(rw, b, 1, 2);
  return (Uint16)(b[1] | b[0] << 8);
}
Uint32 SDL_ReadLE32(SDL_RWops* rw) {
  Uint8 b[4] = {0, 0, 0, 0};
  SDL_RWread(rw, b, 1, 4);
  // The casts keep the shifts unsigned; a top byte of 0x80 or more would not fit a signed int
  // after << 24.
  return (Uint32)b[0] | (Uint32)b[1] << 8 | (Uint32)b[2] << 16 | (Uint32)b[3] << 24;
}
Uint32 SDL_ReadBE32(SDL_RWops* rw) {
  Uint8 b[4] = {0, 0, 0, 0};
  SDL_RWread(rw, b, 1, 4);
  return (Uint32)b[3] | (Uint32)b[2] << 8 | (Uint32)b[1] << 16 | (Uint32)b[0] << 24;
}
int SDL_WriteLE16(SDL_RWops* rw, Uint16 v) {
  Uint8 b[2] = {(Uint8)v, (Uint8)(v >> 8)};
  // Written as one object of two bytes, so success returns 1, not 2.
  return SDL_RWwrite(rw, b, 2, 1);
}
int SDL_WriteBE16(SDL_RWops* rw, Uint16 v) {
  Uint8 b[2] = {(Uint8)(v >> 8), (Uint8)v};
  return SDL_RWwrite(rw, b, 2, 1);
}
int SDL_WriteLE32(SDL_RWops* rw, Uint32 v) {
  Uint8 b[4] = {(Uint8)v, (Uint8)(v >> 8), (Uint8)(v >> 16), (Uint8)(v >> 24)};
  return SDL_RWwrite(rw, b, 4, 1);
}
int SDL_WriteBE32(SDL_RWops* rw, Uint32 v) {
  Uint8 b[4] = {(Uint8)(v >> 24), (Uint8)(v >> 16), (Uint8)(v >> 8), (Uint8)v};
  return SDL_RWwrite(rw, b, 4, 1);
}
