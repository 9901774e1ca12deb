// Saves the application is told were written: data that a full disk refuses,
// a copy on write cut short, long drive-less names, read errors, and the
// stack the file calls need when stacks are not switched.
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "fixture.h"

namespace {

using fstest::existsHost;
using fstest::makeHostDirectory;
using fstest::readHost;
using fstest::writeHost;

class Saves : public fstest::Drives {};

// A file-size limit makes the disk "full" for every file of this process:
// writes past it fail with EFBIG (SIGXFSZ ignored) as they would with
// ENOSPC. Lifted again when the object goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() { lift(); }
  void lift() {
    if (lifted) return;
    lifted = true;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
  }

 private:
  struct rlimit saved;
  void (*previousHandler)(int);
  bool lifted = false;
};

TEST_F(Saves, DataTheDriveRefusesFailsTheFlushAndTheClose) {
  struct Case {
    const char* path;
    rlim_t limit;  // RLIM_INFINITY: no limit; the device itself is full
  } cases[] = {
      {"raw:///dev/full", RLIM_INFINITY},
      {"save.dat", 0},
      {"save.dat", 100},  // part of the buffer goes, the rest is refused
  };
  for (const Case& c : cases) {
    FileSizeLimit limit(c.limit);
    ruqFile* file = ruqFileOpen(c.path, "wb");
    ASSERT_NE(file, nullptr) << c.path;
    const std::string bytes(300, 's');
    EXPECT_EQ(ruqFileWrite(bytes.data(), 1, 300, file), 300u) << c.path;
    ruqFileGetError();
    EXPECT_EQ(ruqFileFlush(file), 1) << c.path << " " << c.limit;
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE) << c.path << " " << c.limit;
    EXPECT_EQ(ruqFileClose(file), 1) << c.path << " " << c.limit;
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE) << c.path << " " << c.limit;
  }
}

TEST_F(Saves, RefusedDataStaysBufferedUntilTheDriveTakesIt) {
  for (rlim_t firstLimit : {rlim_t(0), rlim_t(100), rlim_t(299)}) {
    FileSizeLimit limit(firstLimit);
    ruqFile* file = ruqFileOpen("save.dat", "wb");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    for (int index = 0; index < 300; index++) bytes += char('a' + index % 26);
    ASSERT_EQ(ruqFileWrite(bytes.data(), 1, 300, file), 300u);
    EXPECT_EQ(ruqFileFlush(file), 1) << firstLimit;
    limit.lift();  // room again
    EXPECT_EQ(ruqFileFlush(file), 0) << firstLimit;
    EXPECT_EQ(ruqFileWrite("END", 1, 3, file), 3u);
    EXPECT_EQ(ruqFileClose(file), 0) << firstLimit;
    EXPECT_EQ(readHost(ram + "/save.dat"), bytes + "END") << firstLimit;
  }
}

TEST_F(Saves, AFailedEvictionReportsOnTheOwnerNotOnTheFileThatTookTheBuffer) {
  writeHost(rom + "/level.txt", "level one");
  struct Case {
    const char* path;
    bool roomLater;  // the space comes back before the owner's next call
  } cases[] = {
      {"raw:///dev/full", false},
      {"save.dat", true},
  };
  for (const Case& c : cases) {
    FileSizeLimit limit(c.path[0] == 'r' ? RLIM_INFINITY : 0);
    ruqFile* save = ruqFileOpen(c.path, "wb");
    ASSERT_NE(save, nullptr) << c.path;
    ASSERT_EQ(ruqFileWrite("slot", 1, 4, save), 4u);

    // The other file reads through the buffer the save still holds.
    ruqFile* level = ruqFileOpen("level.txt", "rb");
    ASSERT_NE(level, nullptr);
    ruqFileGetError();
    char text[16] = {};
    EXPECT_EQ(ruqFileRead(text, 1, 9, level), 9u) << c.path;
    EXPECT_STREQ(text, "level one");
    EXPECT_EQ(ruqFileGetError(), 0) << c.path;
    EXPECT_EQ(ruqFileGetChar(level), -1);
    EXPECT_EQ(ruqFileGetError(), ERR_FILE_EOF) << c.path;
    EXPECT_EQ(ruqFileClose(level), 0);
    EXPECT_EQ(ruqFileGetError(), 0) << c.path;

    if (c.roomLater) {
      limit.lift();
      EXPECT_EQ(ruqFileWrite("1", 1, 1, save), 1u) << c.path;
      EXPECT_EQ(ruqFileClose(save), 0) << c.path;
      EXPECT_EQ(readHost(ram + "/save.dat"), "slot1");
    } else {
      // The owner's next call hears of it, and the close at the latest.
      EXPECT_EQ(ruqFileWrite("1", 1, 1, save), 0u) << c.path;
      EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE) << c.path;
      EXPECT_EQ(ruqFileClose(save), 1) << c.path;
      EXPECT_EQ(ruqFileGetError(), ERR_FILE_WRITE) << c.path;
    }
  }
}

TEST_F(Saves, AReadErrorIsAFailureNotTheEnd) {
  makeHostDirectory(scratch + "/folder");
  const std::string path = "raw://" + scratch + "/folder";
  for (const char* mode : {"rb", "r"}) {
    ruqFile* file = ruqFileOpen(path.c_str(), mode);
    ASSERT_NE(file, nullptr) << mode;  // a directory opens for reading, and its reads fail
    char buffer[600];
    for (uint32_t count : {1u, 600u}) {
      ruqFileGetError();
      EXPECT_EQ(ruqFileRead(buffer, 1, count, file), 0u) << mode << " " << count;
      EXPECT_EQ(ruqFileGetError(), ERR_DATA) << mode << " " << count;
    }
    EXPECT_EQ(ruqFileGetChar(file), -1);
    EXPECT_EQ(ruqFileGetError(), ERR_DATA) << mode;
    EXPECT_EQ(ruqFileReadString(buffer, sizeof buffer, file), nullptr);
    EXPECT_EQ(ruqFileGetError(), ERR_DATA) << mode;
    EXPECT_EQ(ruqFileEOF(file), 0) << mode;
    EXPECT_EQ(ruqFileClose(file), 0);
  }
}

TEST_F(Saves, LongDriveLessNamesAreCopiedOnWrite) {
  makeHostDirectory(rom + "/d");
  for (size_t length : {121u, 122u, 126u, 127u}) {
    const std::string name = "d/" + std::string(length - 2, 'n');
    ASSERT_EQ(name.size(), length);
    writeHost(rom + "/" + name, "original");
    ruqFile* file = ruqFileOpen(name.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << length;
    EXPECT_EQ(ruqFileWrite("CHANGED", 1, 7, file), 7u);
    EXPECT_EQ(ruqFileClose(file), 0);
    EXPECT_EQ(readHost(rom + "/" + name), "original") << length;
    EXPECT_EQ(readHost(ram + "/" + name), "CHANGEDl") << length;
  }
}

TEST_F(Saves, ACopyCutShortNeverHidesTheRomFile) {
  std::string big;
  for (int index = 0; index < 256 * 1024; index++) big += char(index % 251);
  makeHostDirectory(rom + "/data");
  writeHost(rom + "/data/big.bin", big);

  // The child's copy is cut short by the kernel itself: past the size
  // limit, SIGXFSZ ends the process in the middle of the copy.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    ruqFileOpen("data/big.bin", "r+b");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

  EXPECT_FALSE(existsHost(ram + "/data/big.bin"));
  EXPECT_EQ(readThroughApi("data/big.bin") == big, true);
  // The next change starts from the whole ROM file again.
  ruqFile* file = ruqFileOpen("data/big.bin", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ruqFileGetSize(file), int32_t(big.size()));
  EXPECT_EQ(ruqFileClose(file), 0);
  EXPECT_EQ(readHost(ram + "/data/big.bin") == big, true);
}

// ---- The application's stack.

// Without stack switching the host's code runs on the application's stack
// (32 KiB by default, part of it the application's own). The file calls run
// here on a 12 KiB stack above a guard page, in a child process so that an
// overflow ends only the child. AddressSanitizer's allocator runs on the
// same stack inside the calls' own allocations (opendir) and widens every
// frame: that build gets four times the room.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ASAN 1
#endif
#endif
#ifdef ZV_ASAN
constexpr size_t SMALL_STACK = 48 * 1024;
#else
constexpr size_t SMALL_STACK = 12 * 1024;
#endif

struct StackRun {
  ucontext_t caller;
  ucontext_t callee;
  const std::string* scratch;
  int failures;
};
StackRun stackRun;

void fileCallsOnSmallStack() {
  StackRun& run = stackRun;
  const std::string rawA = "raw://" + *run.scratch + "/ram/stack-a.txt";
  const std::string rawB = "raw://" + *run.scratch + "/ram/stack-b.txt";
  auto check = [&](bool ok) {
    if (!ok) run.failures++;
  };
  check(ruqFileRename("stack.txt", "moved.txt") == 0);
  check(ruqFileRename(rawA.c_str(), rawB.c_str()) == 0);  // host paths
  ruqFile* file = ruqFileOpen("deep/copy.bin", "r+b");   // a ROM file: copied on write
  check(file != nullptr);
  if (file) {
    check(ruqFileWrite("x", 1, 1, file) == 1);
    check(ruqFileClose(file) == 0);
  }
  check(ruqFileCheckExists("moved.txt") == 1);
  check(ruqFileGetFileInt("moved.txt", RUQ_FILE_SIZE) == 5);
  check(ruqFileGetFileInt("deep", RUQ_FILE_IS_DIRECTORY) == 1);
  check(ruqFileMakeDirectory("made") == 0);
  check(ruqFileTruncate("moved.txt", 2) == 0);
  check(ruqFileDelete("moved.txt") == 0);
  ruqFileList* list = ruqFileListDirectory("deep");
  check(list != nullptr);
  if (list) ruqFileListClose(list);
  swapcontext(&run.callee, &run.caller);
}

TEST_F(Saves, FileCallsFitASmallApplicationStack) {
  writeHost(ram + "/stack.txt", "stack");
  makeHostDirectory(rom + "/deep");
  writeHost(rom + "/deep/copy.bin", std::string(2000, 'c'));
  writeHost(ram + "/stack-a.txt", "a");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = size_t(page);
    uint8_t* memory = static_cast<uint8_t*>(
        mmap(nullptr, guard + SMALL_STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (memory == MAP_FAILED || mprotect(memory, guard, PROT_NONE) != 0) _exit(3);
    stackRun.scratch = &scratch;
    stackRun.failures = 0;
    getcontext(&stackRun.callee);
    stackRun.callee.uc_stack.ss_sp = memory + guard;
    stackRun.callee.uc_stack.ss_size = SMALL_STACK;
    stackRun.callee.uc_link = nullptr;
    makecontext(&stackRun.callee, fileCallsOnSmallStack, 0);
    swapcontext(&stackRun.caller, &stackRun.callee);
    _exit(stackRun.failures == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "exit 4: a call failed";
}

}  // namespace
