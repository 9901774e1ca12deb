// Loading a large LZMA module (8 MB of image, 300,000 relocations, 300,000
// ARM, Thumb and absolute imports) beside only decompressing the same file
// through the same stream, in the same run. Prints both times (best of a few
// rounds) and their ratio; the goal is a load within 1.15 times the
// decompression alone. With --quick (the test run) the module is a tenth of
// that size and one round is run, which only shows that both still work.
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <ruq/compression.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "compression/stream.h"
#include "diag/message.h"
#include "loader/exports.h"
#include "loader/module.h"
#include "module_builder.h"

namespace {

using testmodule::Bytes;
using testmodule::Import;

uint32_t imageBytes = 8 << 20;
uint32_t relocationCount = 300000;
uint32_t importsPerKind = 100000;
int rounds = 3;

double seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Words that compress about as well as compiled code: a small vocabulary of
// opcodes with varying registers and immediates.
uint32_t codeWord(uint32_t& seed) {
  seed = seed * 1103515245 + 12345;
  static const uint32_t opcodes[] = {0xE5900000, 0xE5800000, 0xE2800000, 0xE1A00000,
                                     0xE3500000, 0x1A000000, 0xEB000000, 0xE8BD8000};
  uint32_t r = seed >> 8;
  return opcodes[r & 7] | ((r >> 3) & 0xF) << 12 | ((r >> 7) & 0xF) << 16 | ((r >> 11) & 0xFF);
}

Bytes makeModule() {
  testmodule::Module module;
  module.linkBase = 0x10000;
  module.image.resize(imageBytes);
  uint32_t seed = 1;
  for (uint32_t offset = 0; offset < imageBytes; offset += 4) module.word(offset, codeWord(seed));

  // Names the host has: the runtime slots.
  std::vector<std::string> names;
  for (int slot = EXPORT_FIRST_RUNTIME; slot < EXPORT_COUNT; slot++)
    if (exportNames[slot]) names.push_back(exportNames[slot]);
  module.add(testmodule::symbolNames(names));

  // Sites in groups of six words: a pointer, an ARM call, an address; the
  // Thumb calls in the last three eighths, within a Thumb BL's reach (4 MB)
  // of the entries behind the image.
  std::vector<uint32_t> relocations;
  std::vector<Import> arm, absolute, thumb;
  const uint32_t thumbStart = (imageBytes - imageBytes * 3 / 8) / 24 * 24;
  for (uint32_t i = 0; i < relocationCount; i++) {
    uint32_t base = i * 24;
    relocations.push_back(base);
    module.word(base, 0x10000 + (i * 7919) % imageBytes);
    if (i < importsPerKind) {
      uint16_t symbol = uint16_t(i % names.size());
      arm.push_back({base + 4, symbol});
      module.word(base + 4, 0xEBFFFFFE);
      absolute.push_back({base + 8, symbol});
      uint32_t thumbSite = thumbStart + i * 24 + 12;
      thumb.push_back({thumbSite, symbol});
      module.word(thumbSite, 0xFFFEF7FF);
    }
  }
  module.add(testmodule::relocations(relocations));
  module.add(testmodule::imports(2, arm));
  module.add(testmodule::imports(3, thumb));
  module.add(testmodule::imports(4, absolute));
  return module.bytes();
}

Bytes lzmaAlone(const Bytes& input) {
  lzma_options_lzma options;
  // A fast preset: writing the file is not what is measured.
  lzma_lzma_preset(&options, 1);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) abort();
  Bytes out(input.size() + input.size() / 2 + 65536);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) abort();
  out.resize(stream.total_out);
  lzma_end(&stream);
  // The encoder writes the size as unknown; the format detection wants it.
  for (int i = 0; i < 8; i++) out[5 + i] = uint8_t(uint64_t(input.size()) >> (8 * i));
  return out;
}

int32_t fileCallback(ruqCompressionReadRequest* request, void* file) {
  return int32_t(fread(request->buffer, 1, size_t(request->count), static_cast<FILE*>(file)));
}

// The peer: the same file through the same stream in the loader's pieces.
double timeDecompression(const char* path, uint64_t* delivered) {
  static uint8_t piece[MODULE_PIECE_SIZE];
  double start = seconds();
  FILE* file = fopen(path, "rb");
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, fileCallback, file);
  if (!stream) abort();
  uint64_t total = 0;
  for (;;) {
    int32_t count = MODULE_PIECE_SIZE;
    if (streamRead(stream, piece, &count) != 0 || count == 0) break;
    total += uint32_t(count);
    if (count < int32_t(MODULE_PIECE_SIZE)) break;
  }
  streamClose(stream);
  fclose(file);
  *delivered = total;
  return seconds() - start;
}

double timeLoad(const char* path, bool* loaded) {
  double start = seconds();
  ModuleDescriptor* module = moduleLoad(path);
  double elapsed = seconds() - start;
  *loaded = module != nullptr;
  moduleRelease(module);
  return elapsed;
}

int quiet(const char* text, int) {
  printf("message: %s\n", text);
  return ANSWER_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--quick") == 0) {
    imageBytes /= 10;
    relocationCount /= 10;
    importsPerKind /= 10;
    rounds = 1;
  }
  devicesStart(SW_ERROR | SW_COMPRESSION | SW_FILE);  // the module file is read through the File device
  errorSetPresenter(quiet);
  exportTableBuild();

  Bytes stored = makeModule();
  Bytes compressed = lzmaAlone(stored);
  char path[] = "/tmp/zv-loader-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, compressed.data(), compressed.size()) != ssize_t(compressed.size())) {
    perror(path);
    return 1;
  }
  close(fd);

  double bestDecompress = 1e9, bestLoad = 1e9;
  uint64_t delivered = 0;
  bool loaded = true;
  for (int round = 0; round < rounds && loaded; round++) {
    double decompress = timeDecompression(path, &delivered);
    double load = timeLoad(path, &loaded);
    if (decompress < bestDecompress) bestDecompress = decompress;
    if (load < bestLoad) bestLoad = load;
  }
  unlink(path);
  exportTableFree();
  devicesStop(DEVICES_ALL);

  printf("module: %zu bytes stored, %zu as LZMA; %u relocations, %u imports\n", stored.size(),
         compressed.size(), relocationCount, 3 * importsPerKind);
  printf("decompress only:  %10.3f ms\n", bestDecompress * 1e3);
  printf("moduleLoad:       %10.3f ms\n", bestLoad * 1e3);
  double ratio = bestLoad / bestDecompress;
  printf("ratio (load / decompress): %.3f (goal at most 1.15: %s)\n", ratio,
         ratio <= 1.15 ? "met" : "missed");
  if (!loaded || delivered != stored.size()) {
    printf("the module did not load, or the stream delivered %llu of %zu bytes\n",
           static_cast<unsigned long long>(delivered), stored.size());
    return 1;
  }
  return 0;
}
