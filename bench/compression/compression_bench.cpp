// Decompression through the host's streams, read in 32768-byte pieces as the
// module loader reads, beside zlib's and liblzma's own decoders called
// directly on the same bytes in the same run, and (with --tools) beside the
// gzip and xz programs decompressing the same files.
//
//   compression_bench DATADIR [--tools] [--rounds N]
//
// DATADIR holds corpus.bin and its corpus.gz, corpus.zz and corpus.lzma
// (bench/compression/make_data.py). Every decoder's output is checked against
// corpus.bin; each time is the best of N rounds, the decoders taking turns.
// Times are processor time (of this thread, or of the program with its
// system time), which other work on a shared machine disturbs less than the
// clock on the wall.
#include <fcntl.h>
#include <lzma.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "compression/stream.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define ZV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_SANITIZED 1
#endif
#endif

namespace {

constexpr int32_t kPiece = 32768;
constexpr double kLibraryGoal = 1.05;
constexpr double kToolGoal = 1.10;

using Bytes = std::vector<uint8_t>;

double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Bytes readFile(const std::string& path) {
  Bytes bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    exit(2);
  }
  fseek(file, 0, SEEK_END);
  bytes.resize(size_t(ftell(file)));
  fseek(file, 0, SEEK_SET);
  if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) exit(2);
  fclose(file);
  return bytes;
}

// What each decoder's output is checked with: its length and CRC-32, summed
// piece by piece so that no decoder has to keep its output. Timed runs only
// count the bytes (the programs they are compared with check nothing); one
// untimed run of each decoder is checked.
bool checking = false;

struct Digest {
  uint64_t length = 0;
  uLong crc = crc32(0, nullptr, 0);
  void add(const uint8_t* bytes, size_t count) {
    if (checking) crc = crc32(crc, bytes, uInt(count));
    length += count;
  }
  bool operator==(const Digest& other) const { return length == other.length && crc == other.crc; }
};

int32_t readFileSource(ruqCompressionReadRequest* request, void* context) {
  return int32_t(fread(request->buffer, 1, size_t(request->count), static_cast<FILE*>(context)));
}

Digest throughStream(ruqCompressionReadCallback callback, void* context) {
  Digest digest;
  static uint8_t piece[kPiece];
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, callback, context);
  if (!stream) return digest;
  for (;;) {
    int32_t count = kPiece;
    if (streamRead(stream, piece, &count) != 0 || count == 0) break;
    digest.add(piece, size_t(count));
  }
  streamClose(stream);
  return digest;
}

Digest streamFromMemory(const Bytes& input) {
  MemorySource source{input.data(), uint32_t(input.size())};
  return throughStream(memorySourceRead, &source);
}

Digest streamFromFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  Digest digest = throughStream(readFileSource, file);
  fclose(file);
  return digest;
}

// zlib on its own: the whole input at once, output in the same pieces.
// windowBits 15 reads zlib data, 31 gzip data.
Digest zlibDirect(const Bytes& input, int windowBits) {
  Digest digest;
  static uint8_t piece[kPiece];
  z_stream inflater = {};
  if (inflateInit2(&inflater, windowBits) != Z_OK) return digest;
  inflater.next_in = const_cast<uint8_t*>(input.data());
  inflater.avail_in = uInt(input.size());
  int result;
  do {
    inflater.next_out = piece;
    inflater.avail_out = kPiece;
    result = inflate(&inflater, Z_NO_FLUSH);
    digest.add(piece, kPiece - inflater.avail_out);
  } while (result == Z_OK);
  inflateEnd(&inflater);
  return digest;
}

Digest lzmaDirect(const Bytes& input) {
  Digest digest;
  static uint8_t piece[kPiece];
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&decoder, UINT64_MAX) != LZMA_OK) return digest;
  decoder.next_in = input.data();
  decoder.avail_in = input.size();
  lzma_ret result;
  do {
    decoder.next_out = piece;
    decoder.avail_out = kPiece;
    result = lzma_code(&decoder, LZMA_FINISH);
    digest.add(piece, kPiece - decoder.avail_out);
  } while (result == LZMA_OK);
  lzma_end(&decoder);
  return digest;
}

// Runs a decompressing program with its output thrown away; the time is its
// whole run (user and system), start-up included. -1 when it could not run
// or failed.
double toolSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = 0;
  rusage usage = {};
  bool ran = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
             wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double elapsed = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  posix_spawn_file_actions_destroy(&actions);
  return ran ? elapsed : -1;
}

struct Timing {
  double best = 1e30;
  bool correct = true;
  bool checked = false;
};

template <typename Run>
void timeOnce(Timing& timing, const Digest& expected, Run run) {
  if (!timing.checked) {
    checking = true;
    timing.correct = run() == expected;
    checking = false;
    timing.checked = true;
  }
  double start = now();
  Digest digest = run();
  double elapsed = now() - start;
  if (digest.length != expected.length) timing.correct = false;
  if (elapsed < timing.best) timing.best = elapsed;
}

void timeTool(Timing& timing, const std::vector<std::string>& args) {
  double elapsed = toolSeconds(args);
  if (elapsed < 0) {
    timing.correct = false;
    return;
  }
  if (elapsed < timing.best) timing.best = elapsed;
}

void report(const char* what, const char* peer, const Timing& ours, const Timing& theirs,
            double goal, uint64_t bytes, bool* allMet) {
  double ratio = ours.best / theirs.best;
  bool met = ours.correct && theirs.correct && ratio <= goal;
  if (!met) *allMet = false;
  printf("%-6s %-22s %9.1f MB/s  %-16s %9.1f MB/s  ratio %.3f  goal %.2f  %s%s\n", what,
         "stream, 32768-byte reads", double(bytes) / ours.best / 1e6, peer,
         double(bytes) / theirs.best / 1e6, ratio, goal, met ? "met" : "MISSED",
         ours.correct && theirs.correct ? "" : " (output differs)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DATADIR [--tools] [--rounds N]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  bool tools = false;
  int rounds = 7;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--tools") == 0) tools = true;
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = atoi(argv[++i]);
  }
  devicesStart(SW_COMPRESSION);

  Bytes original = readFile(dir + "/corpus.bin");
  Digest expected;
  checking = true;
  expected.add(original.data(), original.size());
  checking = false;
  Bytes gz = readFile(dir + "/corpus.gz"), zz = readFile(dir + "/corpus.zz"),
        lz = readFile(dir + "/corpus.lzma");
#ifdef ZV_SANITIZED
  printf("built with the address checker: the host's side is instrumented and the libraries'\n"
         "and programs' are not, so these ratios say little (measure a Release build)\n");
#endif
  printf("%.1f MB of data: gzip %.1f MB, zlib %.1f MB, LZMA %.1f MB; best of %d rounds\n",
         double(original.size()) / 1e6, double(gz.size()) / 1e6, double(zz.size()) / 1e6,
         double(lz.size()) / 1e6, rounds);

  Timing gzStream, gzLibrary, zzStream, zzLibrary, lzStream, lzLibrary;
  Timing gzFile, lzFile, gzTool, lzTool;
  std::string gzPath = dir + "/corpus.gz", lzPath = dir + "/corpus.lzma";
  for (int round = 0; round < rounds; round++) {
    timeOnce(gzStream, expected, [&] { return streamFromMemory(gz); });
    timeOnce(gzLibrary, expected, [&] { return zlibDirect(gz, 31); });
    timeOnce(zzStream, expected, [&] { return streamFromMemory(zz); });
    timeOnce(zzLibrary, expected, [&] { return zlibDirect(zz, 15); });
    timeOnce(lzStream, expected, [&] { return streamFromMemory(lz); });
    timeOnce(lzLibrary, expected, [&] { return lzmaDirect(lz); });
    if (tools) {
      timeOnce(gzFile, expected, [&] { return streamFromFile(gzPath); });
      timeTool(gzTool, {"gzip", "-dc", gzPath});
      timeOnce(lzFile, expected, [&] { return streamFromFile(lzPath); });
      timeTool(lzTool, {"xz", "-dc", "--format=lzma", lzPath});
    }
  }

  bool allMet = true;
  uint64_t bytes = original.size();
  report("gzip", "zlib inflate", gzStream, gzLibrary, kLibraryGoal, bytes, &allMet);
  report("zlib", "zlib inflate", zzStream, zzLibrary, kLibraryGoal, bytes, &allMet);
  report("LZMA", "liblzma", lzStream, lzLibrary, kLibraryGoal, bytes, &allMet);
  if (tools) {
    printf("from the files:\n");
    report("gzip", "gzip -dc", gzFile, gzTool, kToolGoal, bytes, &allMet);
    report("LZMA", "xz -dc", lzFile, lzTool, kToolGoal, bytes, &allMet);
  }
  printf("%s\n", allMet ? "every goal met" : "some goals missed");
  devicesStop(DEVICES_ALL);
  // Timing goals are for a person to read; only wrong output fails the run.
  bool correct = gzStream.correct && gzLibrary.correct && zzStream.correct && zzLibrary.correct &&
                 lzStream.correct && lzLibrary.correct && (!tools || (gzFile.correct && lzFile.correct &&
                                                                      gzTool.correct && lzTool.correct));
  return correct ? 0 : 1;
}
