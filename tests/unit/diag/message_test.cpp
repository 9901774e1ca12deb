#include <gtest/gtest.h>

#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/device.h"
#include "diag/message.h"

namespace {

// Standard input holding `text` and then its end, for one console question.
class ConsoleInput {
 public:
  explicit ConsoleInput(const std::string& text) {
    saved_ = dup(0);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    __fpurge(stdin);
    clearerr(stdin);
  }
  ~ConsoleInput() {
    dup2(saved_, 0);
    close(saved_);
    __fpurge(stdin);
    clearerr(stdin);
  }

 private:
  int saved_;
};

TEST(ConsolePrompt, AnswersFromStandardInput) {
  struct Case {
    int kind;
    const char* input;
    int answer;
  } cases[] = {
      {MESSAGE_STOP, "\n", ANSWER_CONTINUE},
      {MESSAGE_STOP, "y\n", ANSWER_CONTINUE},
      {MESSAGE_STOP, "Yes, go on\n", ANSWER_CONTINUE},
      {MESSAGE_STOP, "N\n", ANSWER_STOP},
      {MESSAGE_INFO, "n\n", ANSWER_STOP},
      // Ignore is accepted although only kind 2 offers it.
      {MESSAGE_STOP, "i\n", ANSWER_IGNORE},
      {MESSAGE_STOP_IGNORE, "I\n", ANSWER_IGNORE},
      // Anything else asks again; the rest of a line is dropped.
      {MESSAGE_STOP, "x\nq no\nn\n", ANSWER_STOP},
      // A closed input takes the default answer instead of asking forever.
      {MESSAGE_STOP, "", ANSWER_CONTINUE},
      {MESSAGE_STOP_IGNORE, "what\n", ANSWER_CONTINUE},
  };
  for (const Case& c : cases) {
    ConsoleInput input(c.input);
    EXPECT_EQ(errorShow(c.kind, "a problem"), c.answer) << "input '" << c.input << "'";
  }
}

// A CI job's standard input: a pipe that stays open and on which nothing is
// ever written. The question must not wait for it; once an answer is there
// it is taken as before.
TEST(ConsolePrompt, AnInputNoOneWritesToTakesTheDefaultAtOnce) {
  int saved = dup(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  dup2(fds[0], 0);
  close(fds[0]);
  __fpurge(stdin);
  clearerr(stdin);
  EXPECT_EQ(errorShow(MESSAGE_STOP, "nobody there"), ANSWER_CONTINUE);
  ASSERT_EQ(write(fds[1], "n\n", 2), 2);
  EXPECT_EQ(errorShow(MESSAGE_STOP, "an answer waits"), ANSWER_STOP);
  close(fds[1]);
  dup2(saved, 0);
  close(saved);
  __fpurge(stdin);
  clearerr(stdin);
}

TEST(ConsolePrompt, NoQuestionOnceTheDebugOutputExists) {
  ASSERT_EQ(devicesStart(SW_DEBUG), 0);
  {
    ConsoleInput input("n\n");
    EXPECT_EQ(errorShow(MESSAGE_STOP, "a problem"), ANSWER_CONTINUE);
    EXPECT_EQ(getchar(), 'n');  // left unread
  }
  devicesStop(DEVICES_ALL);
}

std::string presented;
int present(const char* text, int) {
  presented = text;
  return ANSWER_IGNORE;
}

TEST(ErrorMessage, FormatsBoundedTextForThePresenter) {
  errorSetPresenter(present);
  EXPECT_EQ(errorMessage("%s %d", "code", 7), ANSWER_IGNORE);
  EXPECT_EQ(presented, "code 7");
  errorMessage("%s", "");
  EXPECT_EQ(presented, "");
  errorMessage(nullptr);
  EXPECT_EQ(presented, "Error");
  presented.clear();
  // An empty format, passed the way a configured text would be.
  const char* empty = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  errorMessage(empty);
#pragma GCC diagnostic pop
  EXPECT_EQ(presented, "Error");
  std::string longText(600, 'x');
  errorMessage("%s", longText.c_str());
  EXPECT_EQ(presented, std::string(511, 'x'));
  EXPECT_EQ(errorShow(MESSAGE_INFO, nullptr), ANSWER_IGNORE);
  EXPECT_EQ(presented, "<null text pointer>");
  errorSetPresenter(nullptr);
}

}  // namespace
