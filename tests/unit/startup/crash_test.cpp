#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "startup/crash.h"

namespace {

// Runs `body` in a child whose standard output is captured.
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

}  // namespace
