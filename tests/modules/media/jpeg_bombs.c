// JPEG stills whose headers claim 30000 x 30000 and 16000 x 16000 pixels:
// refused as too large for memory (error 8) before the decoder takes any,
// from a file and from a buffer; a real still still draws afterwards.
#include <ruq/ruq.h>

#include "ruqtest.h"

static char buffer[65536];

static void refused(const char* name) {
  RUQ_CHECK_EQ(ruqVideoPlay(name, 0, 0, 0, 100, 100), 1);
  RUQ_CHECK_EQ(ruqVideoGetError(), ERR_MEM);
  int32_t size = ruqFileGetFileInt(name, RUQ_FILE_SIZE);
  ruqFile* file = ruqFileOpen(name, "rb");
  RUQ_CHECK(file != 0 && size > 0 && size <= (int32_t)sizeof buffer);
  if (!file) return;
  RUQ_CHECK_EQ(ruqFileRead(buffer, 1, (uint32_t)size, file), (uint32_t)size);
  ruqFileClose(file);
  RUQ_CHECK_EQ(ruqVideoPlayFromBuffer(buffer, size, 0, 0, 0, 100, 100), 1);
  RUQ_CHECK_EQ(ruqVideoGetError(), ERR_MEM);
}

int main(void) {
  refused("bomb30000.jpg");
  refused("bomb16000.jpg");
  RUQ_CHECK_EQ(ruqVideoPlay("baseline.jpg", 0, 0, 0, 100, 100), 0);
  return ruqTestExit();
}
