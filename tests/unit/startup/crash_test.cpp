#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/device.h"
#include "core/state.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "memory/internal.h"
#include "memory/memory.h"
#include "startup/crash.h"
#include "scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define kSanitizedAllocator 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define kSanitizedAllocator 1
#endif
#endif
#ifndef kSanitizedAllocator
#define kSanitizedAllocator 0
#endif

namespace {

// Runs `body` in a child whose standard output is captured and whose
// standard input is at end of file.
struct ChildResult {
  int status;
  std::string output;
};

template <typename Body>
ChildResult runChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    body();
    _exit(99);
  }
  close(fds[1]);
  ChildResult result{0, ""};
  char buffer[512];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(got));
  close(fds[0]);
  waitpid(child, &result.status, 0);
  return result;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An address that no mapping holds (the first page stays unmapped).
// Read at run time, so that the compiler sees no constant bad pointer.
volatile uintptr_t unmappedAddress = 16;

__attribute__((no_sanitize("address", "undefined"))) void writeUnmapped() {
  *reinterpret_cast<volatile int*>(unmappedAddress) = 1;
}

// The state of a host whose devices run: the platform and Debug bits are
// what the handler and the console message read.
void devicesRunning(uint8_t handle) {
  core.switchMask |= SW_PLATFORM | SW_DEBUG;
  core.handleCpuExceptions = handle;
}

TEST(CrashHandler, AFaultBeforeAnyDeviceStartedEndsTheProcessWithStatusOne) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ChildResult result = runChild([signal] {
      crashHandlerInstall();
      raise(signal);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(result.status), 1);
    std::string expected = "sighandler: " + std::to_string(signal) + " ";
    EXPECT_EQ(result.output.rfind(expected, 0), 0u) << result.output;
    EXPECT_NE(result.output.find("got exception " + std::to_string(signal) + "\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("got info 0x"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("got context 0x"), std::string::npos) << result.output;
  }
}

TEST(CrashHandler, KindsAndCrashMarksFollowTheSignal) {
  struct Case {
    int signal, kind, mark;
  };
  const Case cases[] = {{SIGSEGV, 1, 11}, {SIGFPE, 2, 8}, {SIGILL, 3, 4}, {SIGBUS, -1, -1}, {SIGTRAP, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(crashKindOf(c.signal), c.kind) << c.signal;
    EXPECT_EQ(crashMarkOf(c.kind), c.mark) << c.signal;
  }
}

class CrashMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(memoryManagerStart(), 0);
    saved = core;
  }
  void TearDown() override { core = saved; }
  CoreState saved;
};

TEST_F(CrashMessage, TextsByKindAndState) {
  auto* stack = static_cast<uint8_t*>(ruqMallocOSGuarded(8192, "Stack", 0));
  ASSERT_NE(stack, nullptr);
  // Every fault of the table is raised by the module's own code.
  auto* code = static_cast<uint8_t*>(codeAlloc(4096));
  ASSERT_NE(code, nullptr);
  const uintptr_t pc = uintptr_t(code) + 8;
  const uintptr_t guard = uintptr_t(stack) - 100;  // in the guard page below
  struct Case {
    int kind;
    bool running;
    uintptr_t ip, fault, load, function;
    uint8_t markBefore;
    const char* backtrace;
    const char* expected;
    int markAfter;
  };
  const std::string guardText = [&] {
    char text[80];
    snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(guard));
    return std::string(text);
  }();
  const Case cases[] = {
      {1, true, 0, 0, 0x10000, 0, 0, nullptr, "Memory exception (11) attempting to access: 0x00000000", 11},
      {1, false, 0x44, 0x20, 0, 0, 0, "frame 0: a\n",
       "Memory exception (11) attempting to access: 0x00000020 [ip=0x00000044]\nBacktrace:\nframe 0: a\n", 11},
      {2, true, 0x1234, 0x10010, 0x10000, 0x5000, 0, nullptr,
       "App caused a floating point exception (8) at 0x00001234 which is 0x10 bytes from its load address "
       "0x00010000 (current ruq function address is 0x00005000) [ip=0x00001234]",
       8},
      {3, false, 0, 0x30, 0, 0, 0, nullptr, "Zolvane caused an llegal instruction exception (4)", 4},
      // Any other signal keeps the crash mark it finds.
      {-1, true, 0, 0x10100, 0x10000, 0, 11, nullptr,
       "App caused an exception (11) at 0x00000000 which is 0x100 bytes from its load address 0x00010000 "
       "(current ruq function address is 0x00000000)",
       11},
      {-1, false, 0, 0, 0, 0, 0, nullptr, "Zolvane caused an exception (0)", 0},
  };
  for (const Case& c : cases) {
    core.appRunning = c.running;
    core.appLoadAddress = c.load;
    core.currentFunction = reinterpret_cast<void*>(c.function);
    core.crashMark = c.markBefore;
    EXPECT_STREQ(crashMessageBuild(c.kind, c.ip, c.fault, pc, c.backtrace), c.expected) << c.kind;
    EXPECT_EQ(core.crashMark, c.markAfter) << c.kind;
  }
  core.appRunning = 0;
  core.crashMark = 0;
  EXPECT_EQ(std::string(crashMessageBuild(1, 0, guard, 0, nullptr)),
            "Memory exception (11) attempting to access " + guardText +
                " which in or around guarded region 'Stack'");
  ruqFreeOSGuarded(code);
  ruqFreeOSGuarded(stack);
}

TEST_F(CrashMessage, AFaultInsideAHostFunctionIsTheHostsAndNamesIt) {
  exportTableBuild();
  ASSERT_NE(exportTable.functions, nullptr);
  constexpr int kTraceLine = 315;  // ruqDebugTraceLine
  void* function = reinterpret_cast<void*>(exportTable.functions[kTraceLine]);
  core.appRunning = 1;
  core.appLoadAddress = 0x10000;
  core.currentFunction = function;
  char address[40];
  snprintf(address, sizeof address, "0x%08llx", static_cast<unsigned long long>(uintptr_t(function)));
  EXPECT_EQ(std::string(crashMessageBuild(1, 0, 0, 0, nullptr)),
            std::string("Memory exception (11) attempting to access: 0x00000000 inside the Zolvane function "
                        "ruqDebugTraceLine (") + address + "), called by the app");
  EXPECT_EQ(std::string(crashMessageBuild(2, 0, 0, 0, nullptr)),
            std::string("Zolvane caused a floating point exception (8) inside its function ruqDebugTraceLine (") +
                address + "), called by the app");

  // A fault in the module's own code (a callback the host function called)
  // is the application's, whatever host function is still recorded.
  void* code = codeAlloc(4096);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(std::string(crashMessageBuild(2, 0, 0x10000, uintptr_t(code) + 8, nullptr)).rfind("App caused", 0), 0u);
  ruqFreeOSGuarded(code);
  exportTableFree();
}

TEST_F(CrashMessage, TheReportStaysWithin511Characters) {
  std::string backtrace;
  for (int frame = 0; frame < 30; frame++) backtrace += "frame " + std::to_string(frame) + ": " + std::string(60, 'x') + "\n";
  std::string text = crashMessageBuild(1, 0x10, 0, 0, backtrace.c_str());
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.rfind("Memory exception (11) attempting to access: 0x00000000 [ip=0x00000010]\nBacktrace:\nframe 0: ", 0),
            0u);
}

// Left to the default action, a fault ends the process by its signal after
// the two console lines: a fault that comes again by itself, and a signal
// sent by raise (as the division routine sends SIGFPE).
TEST(CrashHandler, NotHandlingLetsTheSignalEndTheProcess) {
  for (int signal : {SIGSEGV, SIGFPE}) {
    ChildResult result = runChild([signal] {
      crashHandlerInstall();
      devicesRunning(0);
      if (signal == SIGSEGV) {
        writeUnmapped();
      } else {
        raise(SIGFPE);
      }
    });
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.output;
    EXPECT_EQ(WTERMSIG(result.status), signal);
    EXPECT_TRUE(holds(result.output, "\nZolvane is not handling this exception\n")) << result.output;
    EXPECT_EQ(holds(result.output, "Memory exception (11) attempting to access: 0x00000010"), signal == SIGSEGV)
        << result.output;
    EXPECT_EQ(holds(result.output, "Zolvane caused a floating point exception (8)"), signal == SIGFPE)
        << result.output;
  }
}

// A fault outside any application, with the devices running, is reported
// once and ends the process with the kind as its status.
TEST(CrashHandler, AHandledHostFaultEndsTheProcessWithTheKind) {
  const struct {
    int signal, status;
    const char* text;
  } cases[] = {{SIGSEGV, 1, "Memory exception (11) attempting to access: 0x00000010"},
               {SIGILL, 3, "Zolvane caused an llegal instruction exception (4)"}};
  for (const auto& c : cases) {
    ChildResult result = runChild([&c] {
      crashHandlerInstall();
      devicesRunning(1);
      if (c.signal == SIGSEGV) {
        writeUnmapped();
      } else {
        raise(SIGILL);
      }
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.status), c.status);
    EXPECT_TRUE(holds(result.output, c.text)) << result.output;
    EXPECT_FALSE(holds(result.output, "not handling")) << result.output;
  }
}

// A message box that itself faults: the second fault cannot be reported
// the same way, and must not loop.
TEST(CrashHandler, AFaultWhileReportingEndsTheProcess) {
  ChildResult result = runChild([] {
    crashHandlerInstall();
    if (memoryManagerStart() != 0) _exit(98);
    devicesRunning(1);
    errorSetPresenter([](const char*, int) -> int {
      writeUnmapped();
      return 0;
    });
    writeUnmapped();
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
  EXPECT_EQ(WEXITSTATUS(result.status), 1);
  EXPECT_TRUE(holds(result.output, "Memory exception (11) attempting to access: 0x00000010")) << result.output;
  EXPECT_TRUE(holds(result.output, "a second fault (signal 11) while a crash was being reported\n"))
      << result.output;
}

// A standard error stream whose writes fault: malloc_stats writes to it
// while it holds the process allocator's main lock.
ssize_t faultingWrite(void*, const char*, size_t) {
  writeUnmapped();
  return 0;
}

TEST(CrashHandler, AFaultWhileTheProcessAllocatorIsLockedIsStillReported) {
#if kSanitizedAllocator
  GTEST_SKIP() << "the sanitizer's allocator stands in for the process allocator here";
#endif
  ChildResult result = runChild([] {
    crashHandlerInstall();
    // The host's own heap exists before any device starts.
    if (memoryManagerStart() != 0) _exit(98);
    devicesRunning(1);
    // Whatever deadlocks ends the child by the alarm, not the test by its time limit.
    alarm(60);
    fputs("ready\n", stdout);
    // A process that has had a second thread takes the allocator's locks
    // (the host always has, for its sound); large blocks come from the
    // locked arena, not from a per-thread cache.
    pthread_t other;
    pthread_create(&other, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_join(other, nullptr);
    void* keep = malloc(100000);
    cookie_io_functions_t functions = {nullptr, faultingWrite, nullptr, nullptr};
    FILE* faulting = fopencookie(nullptr, "w", functions);
    setvbuf(faulting, nullptr, _IONBF, 0);
    stderr = faulting;
    malloc_stats();
    free(keep);
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status << "\n" << result.output;
  EXPECT_EQ(WEXITSTATUS(result.status), 1) << result.output;
  EXPECT_TRUE(holds(result.output, "Memory exception (11) attempting to access: 0x00000010")) << result.output;
}

// Damages the process allocator the way an overrun does: a freed block too
// large for the per-thread cache waits in the unsorted list, and its size
// word is overwritten. The next allocation that the caches cannot serve
// sorts that list and aborts ("malloc(): invalid size (unsorted)").
void* volatile heapFence;
void damageProcessHeap() {
  auto block = reinterpret_cast<uintptr_t>(malloc(4000));
  heapFence = malloc(64);  // keeps the block from joining the top of the heap
  free(reinterpret_cast<void*>(block));
  // The size word stands just before the block.
  *reinterpret_cast<volatile size_t*>(block - sizeof(size_t)) = 7;
}

// A crash with the process allocator damaged still leaves its log: the
// folder and the system information were made before the module ran, the
// report only writes. The path code (which opens directories) would abort.
TEST(CrashHandler, ACrashWithADamagedHeapStillLeavesItsLog) {
#if kSanitizedAllocator
  GTEST_SKIP() << "the sanitizer's allocator stands in for the process allocator here";
#endif
  ScratchFolder folder;
  const std::string ramFolder = folder.path() + "/ram";
  ASSERT_EQ(mkdir(ramFolder.c_str(), 0755), 0);
  auto prepare = [&ramFolder] {
    crashHandlerInstall();
    if (memoryManagerStart() != 0 || fileStart() != 0) _exit(98);
    core.switchMask |= SW_FILE;
    driveMapRam(ramFolder.c_str());
    devicesRunning(1);
    alarm(60);
    if (crashLogPrepare() != 0) _exit(97);
  };
  // The damage is real: what the file layer's path code does aborts.
  ChildResult control = runChild([&prepare] {
    prepare();
    damageProcessHeap();
    DIR* directory = opendir(".");
    if (directory) closedir(directory);
    _exit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(control.status)) << "status " << control.status << "\n" << control.output;
  EXPECT_EQ(WTERMSIG(control.status), SIGABRT);

  ChildResult result = runChild([&prepare] {
    prepare();
    damageProcessHeap();
    crashReport(CRASH_MEMORY, 0, 0x10, nullptr);
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status << "\n" << result.output;
  EXPECT_EQ(WEXITSTATUS(result.status), 1) << result.output;
  std::string log;
  DIR* directory = opendir(ramFolder.c_str());
  ASSERT_NE(directory, nullptr);
  int logs = 0;
  while (dirent* entry = readdir(directory)) {
    if (std::string(entry->d_name).rfind("crashlog-", 0) != 0) continue;
    logs++;
    FILE* file = fopen((ramFolder + "/" + entry->d_name).c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[2048];
    log.assign(buffer, fread(buffer, 1, sizeof buffer, file));
    fclose(file);
  }
  closedir(directory);
  EXPECT_EQ(logs, 1);
  EXPECT_EQ(log.rfind("Zolvane Crashlog\n----------------\n\nSystem Information:\n\n", 0), 0u) << log;
  const std::string tail = "\nCrash Information:\n\nMemory exception (11) attempting to access: 0x00000010\n";
  EXPECT_TRUE(log.size() > tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0) << log;
}

}  // namespace
