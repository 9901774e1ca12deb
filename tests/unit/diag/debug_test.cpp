/*
 * Exercises the debug calls an app makes: text metrics, trace lines, the error callback and the
 * settings that decide what a message does. Each test runs between a fixture that starts the
 * devices and one that stops them all. Printed text is checked by redirecting descriptor 1, and
 * shown messages by counting calls to a stub presenter.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include <ruq/debug.h>
#include <ruq/errors.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "diag/message.h"

namespace {

// Standard output of `body`, through a pipe.
template <typename Body>
std::string captured(Body body) {
  // Text still buffered from before would otherwise end up in the pipe and in the result.
  fflush(stdout);
  int saved = dup(1);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  dup2(fds[1], 1);
  close(fds[1]);
  // Nothing reads the pipe until the body returns, so its output has to fit in the pipe's buffer
  // or the write blocks.
  body();
  fflush(stdout);
  // Restoring descriptor 1 also closes the last write end, without which the read loop would never
  // see the end.
  dup2(saved, 1);
  close(saved);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
  close(fds[0]);
  return text;
}

class Debug : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(devicesStart(SW_ERROR | SW_CALLBACKS | SW_DEBUG), 0);
    errorEnableForApp();
  }
  void TearDown() override {
    errorDisableForApp();
    devicesStop(DEVICES_ALL);
  }
};

TEST_F(Debug, TextScaleAndMetrics) {
  struct Case {
    int32_t value, scale;
  } cases[] = {{100, 40}, {0, 1}, {-5, 1}, {3, 3}, {40, 40}};
  for (const Case& c : cases) {
    EXPECT_EQ(ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, c.value), 0);
    EXPECT_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE), c.scale);
    EXPECT_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_CHAR_WIDTH), 6 * c.scale);
    EXPECT_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_LINE_HEIGHT), 9 * c.scale);
  }
  EXPECT_EQ(ruqDebugGetInt(0), 0);
  EXPECT_EQ(ruqDebugGetInt(7), -1);
  EXPECT_EQ(ruqDebugGetError(), ERR_PARAM);
  EXPECT_EQ(ruqDebugGetInt(-1), -1);
  EXPECT_EQ(ruqDebugGetError(), ERR_PARAM);
  EXPECT_EQ(ruqDebugSetInt(2, 9), 0);
  EXPECT_EQ(ruqDebugSetInt(3, 9), 1);
  EXPECT_EQ(ruqDebugGetError(), ERR_PARAM);
}

TEST_F(Debug, StartMetricsComeBackWithEveryStart) {
  ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, 5);
  devicesStop(SW_DEBUG);
  ASSERT_EQ(devicesStart(SW_DEBUG), 0);
  EXPECT_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE), 1);
  EXPECT_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_CHAR_WIDTH), 6);
}

TEST_F(Debug, TraceLinesEndWithOneNewlineAndAreCut) {
  EXPECT_EQ(captured([] { ruqDebugTraceLine("hello"); }), "hello\n");
  EXPECT_EQ(captured([] { ruqDebugTraceLine("done\n"); }), "done\n");
  EXPECT_EQ(captured([] { ruqDebugTraceLine(""); }), "\n");
  EXPECT_EQ(captured([] { ruqDebugTraceLine(nullptr); }), "");
  std::string longLine(600, 'a');
  // A line without a newline is cut to 511 characters before one is added.
  EXPECT_EQ(captured([&] { ruqDebugTraceLine(longLine.c_str()); }), std::string(511, 'a') + "\n");
  // With its newline a long line stands as it is.
  std::string longWithNewline = longLine + "\n";
  EXPECT_EQ(captured([&] { ruqDebugTraceLine(longWithNewline.c_str()); }), longWithNewline);
}

TEST_F(Debug, TheHostsOwnUsesPrintNothing) {
  errorSuspend();
  std::string text = captured([] { ruqDebugTraceLine("inside"); });
  errorResume();
  EXPECT_EQ(text, "");
}

int32_t seen;
std::string seenText;
// The user data becomes the handler's result, so each registration picks the answer: 0 suppresses
// the message, 1 lets it reach the presenter.
int32_t handleMessage(void* systemData, void* userData) {
  seen++;
  seenText = static_cast<const char*>(systemData);
  return int32_t(intptr_t(userData));
}

int presented;
int present(const char*, int) {
  presented++;
  return ANSWER_STOP;
}

TEST_F(Debug, ErrorCallbackSeesMessagesAndMaySuppressThem) {
  errorSetPresenter(present);
  seen = presented = 0;
  ASSERT_EQ(ruqDebugRegister(RUQ_DEBUG_CB_ERROR, handleMessage, reinterpret_cast<void*>(0)), 0);
  EXPECT_EQ(ruqDebugShowError(MESSAGE_STOP, "first"), ANSWER_CONTINUE);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(seenText, "first");
  EXPECT_EQ(presented, 0);

  ASSERT_EQ(ruqDebugUnregister(RUQ_DEBUG_CB_ERROR, handleMessage), 0);
  ASSERT_EQ(ruqDebugRegister(RUQ_DEBUG_CB_ERROR, handleMessage, reinterpret_cast<void*>(1)), 0);
  EXPECT_EQ(ruqDebugShowError(MESSAGE_STOP, "second"), ANSWER_STOP);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(presented, 1);
  errorSetPresenter(nullptr);
}

}  // namespace

#include <sys/wait.h>

#include "config/config.h"

namespace {

TEST_F(Debug, ErrorDontStopShowsNothingAndAutoStopEndsTheProcess) {
  ASSERT_EQ(devicesStart(SW_CONFIG), 0);
  errorSetPresenter(present);
  presented = 0;
  configSet(configKeyHash("ruq", "ErrorDontStop"), "1");
  configSet(configKeyHash("ruq", "AutoStop"), "0");
  // The settings are read after both values are set, so the message below meets them.
  errorSettingsRead();
  EXPECT_EQ(errorShow(MESSAGE_STOP, "unseen"), ANSWER_CONTINUE);
  EXPECT_EQ(presented, 0);

  // AutoStop alone: the first message ends the process with exit code 1.
  devicesStop(SW_DEBUG | SW_CONFIG);
  ASSERT_EQ(devicesStart(SW_DEBUG | SW_CONFIG), 0);
  configSet(configKeyHash("ruq", "AutoStop"), "250");
  errorSettingsRead();
  // Unflushed text would be copied into the child and could be printed twice.
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    errorShow(MESSAGE_STOP, "stops");
    // Reached only if the message returns; 99 then differs from the expected 1, and the child
    // never runs the rest of the test.
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  errorSetPresenter(nullptr);
}

}  // namespace
