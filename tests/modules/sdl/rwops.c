/* SDL_RWops over memory and files, plain SDL 1.2: each step prints one line
 * starting "rw ", and the test compares the lines with the same program on
 * Debian's SDL. */
#include <stdio.h>
#include <string.h>

#include <SDL/SDL.h>

/* Runs a fixed script of SDL_RWops calls on writable memory, constant memory and a file, then
   loads a WAVE from memory. Most results go through show, which prints the returned value and then
   count bytes of a buffer in hex. Steps on one stream share its position, so moving or dropping
   one changes the lines after it. Nothing here judges a result: main returns 0 whatever the steps
   print. */
static void show(const char* what, int value, const Uint8* bytes, int count) {
  printf("rw %s %d", what, value);
  for (int i = 0; i < count; i++) printf(" %02x", bytes[i]);
  printf("\n");
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  Uint8 memory[10];
  memset(memory, 0xEE, sizeof memory);
  Uint8 got[16];
  SDL_RWops* rw = SDL_RWFromMem(memory, sizeof memory);
  show("write 3x3", SDL_RWwrite(rw, "abcdefghi", 3, 3), memory, 10);
  /* The position is 9 of 10, which leaves less room than one 2-byte object. */
  show("write 2x2 at 9", SDL_RWwrite(rw, "XYZW", 2, 2), memory, 10);
  show("tell", (int)SDL_RWtell(rw), NULL, 0);
  show("seek end -4", SDL_RWseek(rw, -4, RW_SEEK_END), NULL, 0);
  /* Four back from 10 is 6, so this reads g and h: 0x6867, printed as 26727. */
  show("le16", SDL_ReadLE16(rw), NULL, 0);
  show("seek set 1", SDL_RWseek(rw, 1, RW_SEEK_SET), NULL, 0);
  show("be32", (int)SDL_ReadBE32(rw), NULL, 0);
  memset(got, 0, sizeof got);
  /* Five bytes remain for the 12 asked: one whole object and one byte. The cleared buffer shows
     what was copied. */
  show("read 4x3 from 5", SDL_RWread(rw, got, 4, 3), got, 12);
  show("tell after", (int)SDL_RWtell(rw), NULL, 0);
  show("seek past end", SDL_RWseek(rw, 100, RW_SEEK_SET), NULL, 0);
  show("seek before start", SDL_RWseek(rw, -100, RW_SEEK_CUR), NULL, 0);
  show("read 0 size", SDL_RWread(rw, got, 0, 3), NULL, 0);
  SDL_RWclose(rw);

  static const Uint8 constant[6] = {1, 2, 3, 4, 5, 6};
  rw = SDL_RWFromConstMem(constant, sizeof constant);
  show("const write", SDL_RWwrite(rw, "zz", 1, 2), constant, 6);
  memset(got, 0, sizeof got);
  show("const read 4x2", SDL_RWread(rw, got, 4, 2), got, 8);
  SDL_RWclose(rw);

  rw = SDL_RWFromFile("rw-test.bin", "wb");
  show("file open for writing", rw != NULL, NULL, 0);
  show("file write", SDL_RWwrite(rw, "0123456789", 5, 2), NULL, 0);
  show("file le32", SDL_WriteLE32(rw, 0x11223344u), NULL, 0);
  show("file be16", SDL_WriteBE16(rw, 0xA1B2), NULL, 0);
  /* Closing flushes the 16 bytes written (10, 4 and 2) before the file is opened again. */
  show("file close", SDL_RWclose(rw), NULL, 0);
  rw = SDL_RWFromFile("rw-test.bin", "rb");
  show("file seek end", SDL_RWseek(rw, 0, RW_SEEK_END), NULL, 0);
  show("file seek 8", SDL_RWseek(rw, 8, RW_SEEK_SET), NULL, 0);
  memset(got, 0, sizeof got);
  /* Eight bytes remain for the 9 asked: 38 39, then 44 33 22 11 and a1 b2, which shows both byte
     orders. */
  show("file read 3x3", SDL_RWread(rw, got, 3, 3), got, 9);
  SDL_RWclose(rw);
  show("missing file", SDL_RWFromFile("no-such-file.bin", "rb") != NULL, NULL, 0);

  /* A WAVE file with another chunk before its data, and a data chunk
   * that ends inside a frame. */
  static const Uint8 wav[] = {'R', 'I', 'F', 'F', 63, 0, 0, 0, 'W', 'A', 'V', 'E',
                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0,
                              16, 0, 'L', 'I', 'S', 'T', 4, 0, 0, 0, 'x', 'y', 'z', 0,
                              'd', 'a', 't', 'a', 11, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  SDL_AudioSpec spec;
  Uint8* samples = NULL;
  Uint32 length = 0;
  /* The 1 has the loader close the stream. A frame is 4 bytes, so the 11 data bytes hold two
     frames and 3 bytes over. */
  SDL_AudioSpec* loaded = SDL_LoadWAV_RW(SDL_RWFromConstMem(wav, sizeof wav), 1, &spec, &samples, &length);
  printf("rw wav %s %d Hz format 0x%x channels %d length %u\n", loaded == &spec ? "loaded" : "failed", spec.freq,
         spec.format, spec.channels, (unsigned)length);
  if (loaded) show("wav data", (int)length, samples, (int)length);
  SDL_FreeWAV(samples);
  static const Uint8 notWav[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
  printf("rw not wav %s\n", SDL_LoadWAV_RW(SDL_RWFromConstMem(notWav, sizeof notWav), 1, &spec, &samples, &length)
                                ? "loaded" : "refused");
  printf("sdl_rwops: done\n");
  return 0;
}
