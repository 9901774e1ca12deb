// Two files flushed one after the other: 12 bytes to the first, then 4096
// to the second (more than the host buffers). Both are on the disk once
// the module says so, and stay there when it is killed while it waits.
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

static int writeFlushed(const char* path, const char* data, size_t size, FILE** out) {
  *out = fopen(path, "wb");
  if (!*out) return 0;
  return fwrite(data, 1, size, *out) == size && fflush(*out) == 0;
}

int main(void) {
  static char page[4096];
  for (size_t i = 0; i < sizeof page; i++) page[i] = (char)('A' + i % 23);
  FILE* header;
  FILE* body;
  if (!writeFlushed("ram://header.dat", "HEADER-12345", 12, &header) ||
      !writeFlushed("ram://page.dat", page, sizeof page, &body)) {
    printf("flush-order: a write failed\n");
    return 1;
  }
  // Both files stay open: nothing but the flushes put their bytes out.
  printf("flush-order: flushed, waiting for go\n");
  while (!ruqFileCheckExists("ram://go")) ruqDeviceYield(20);
  fclose(header);
  fclose(body);
  printf("flush-order: done\n");
  return 0;
}
