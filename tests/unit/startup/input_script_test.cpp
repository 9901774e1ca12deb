/*
 * Feeds script texts to inputScriptParse and checks the events or the error text that come back. A
 * good script yields return code 0 and an array of events, each with its frame, kind, values and
 * source line, which the test then releases with inputScriptFree. A refused script yields 1 and a
 * reason written into the caller's buffer.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <ruq/keyboard.h>

#include "startup/input_script.h"

namespace {

// A caller that passes its own error buffer must give it at least 256 bytes, since that size is
// handed to the parser either way.
InputScript parse(const char* text, char* error = nullptr) {
  InputScript script;
  char ignored[256];
  char* message = error ? error : ignored;
  message[0] = 0;
  EXPECT_EQ(inputScriptParse(text, strlen(text), &script, message, 256), 0) << message;
  return script;
}

TEST(InputScript, EveryEventWithItsValuesAndLine) {
  // Comments, blank lines, tabs and Windows line ends are all allowed.
  const char* text =
      "# a game\r\n"
      "\r\n"
      "0 key down Left\r\n"
      "3\tkey up Space   # served\r\n"
      "3 touch down 10 -20\n"
      "4 touch move 11 22 9\n"
      "5 touch up 12 23 1\n"
      "6 accel -32768 0 32767\n"
      "7 pause\n"
      "7 resume\n"
      "9 quit";
  InputScript script = parse(text);
  struct Expected {
    int64_t frame;
    InputKind kind;
    int32_t a, b, c;
    int32_t line;
  };
  const Expected expected[] = {
      {0, INPUT_KEY_DOWN, RUQ_KEY_LEFT, 0, 0, 3},  {3, INPUT_KEY_UP, RUQ_KEY_SPACE, 0, 0, 4},
      {3, INPUT_TOUCH_DOWN, 10, -20, 0, 5},         {4, INPUT_TOUCH_MOVE, 11, 22, 9, 6},
      {5, INPUT_TOUCH_UP, 12, 23, 1, 7},            {6, INPUT_ACCEL, -32768, 0, 32767, 8},
      {7, INPUT_PAUSE, 0, 0, 0, 9},                 {7, INPUT_RESUME, 0, 0, 0, 10},
      {9, INPUT_QUIT, 0, 0, 0, 11},
  };
  ASSERT_EQ(script.count, sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < script.count; i++) {
    const InputEvent& event = script.events[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(event.frame, expected[i].frame);
    EXPECT_EQ(event.kind, expected[i].kind);
    EXPECT_EQ(event.line, expected[i].line);
    // The comparisons rely on the order of the enum: key events are checked by one value, touch
    // and acceleration by three, and the later kinds by none.
    if (event.kind <= INPUT_KEY_UP) {
      EXPECT_EQ(event.values[0], expected[i].a);
    } else if (event.kind <= INPUT_ACCEL) {
      EXPECT_EQ(event.values[0], expected[i].a);
      EXPECT_EQ(event.values[1], expected[i].b);
      EXPECT_EQ(event.values[2], expected[i].c);
    }
  }
  inputScriptFree(&script);
  EXPECT_EQ(script.events, nullptr);
}

TEST(InputScript, AnEmptyScriptHasNoEvents) {
  InputScript script = parse("# nothing yet\n\n");
  EXPECT_EQ(script.count, 0u);
  inputScriptFree(&script);
}

TEST(InputScript, ALineThatIsNoTextIsRefused) {
  const char text[] = "1 quit\n2 pa\0use\n";
  InputScript script;
  char error[256];
  // The explicit length keeps the zero byte in the input: strlen would stop after "2 pa", at 11 of
  // the 16 bytes.
  ASSERT_EQ(inputScriptParse(text, sizeof text - 1, &script, error, sizeof error), 1);
  EXPECT_STREQ(error, "line 2: holds a zero byte: the script is a text file");
  EXPECT_EQ(script.events, nullptr);
}

TEST(InputScript, ALongReasonIsCutToTheBuffer) {
  InputScript script;
  char error[16];
  const char* text = "1 jump-very-far-over-the-wall\n";
  ASSERT_EQ(inputScriptParse(text, strlen(text), &script, error, sizeof error), 1);
  EXPECT_EQ(strlen(error), sizeof error - 1);
  EXPECT_EQ(strncmp(error, "line 1: \"jump-v", sizeof error - 1), 0);
}

}  // namespace
