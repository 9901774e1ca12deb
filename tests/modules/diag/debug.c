// The Debug device from the application's side: the text metrics, the
// trace line, the error message with Debug callback 1, and the debug-break
// request. Without a display the messages go to the console, where no
// question is asked once the Debug device has started.
//
// Built three ways: plain; DEBUG_NEVER_STOP, run with "ErrorDontStop" (no
// message shows); DEBUG_AUTO_STOP, run with "AutoStop" 0 (the first message
// ends the run with exit code 1); DEBUG_BREAK, run with "db" 1 in
// [commandline] (a host failure that reports a message ends the run with
// exit code 1).
#include <ruq/ruq.h>

#include "ruqtest.h"

static int seen;
static const char* seenText;

static int32_t onMessage(void* systemData, void* userData) {
  seen++;
  seenText = (const char*)systemData;
  return (int32_t)(intptr_t)userData;
}

static void metrics(void) {
  for (int32_t property = 0; property <= 3; property++) RUQ_CHECK_EQ(ruqDebugGetInt(property), 0);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE), 1);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_CHAR_WIDTH), 6);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_LINE_HEIGHT), 9);
  RUQ_CHECK_EQ(ruqDebugGetInt(7), -1);
  RUQ_CHECK_EQ(ruqDebugGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqDebugGetInt(-4), -1);
  RUQ_CHECK_EQ(ruqDebugGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, 100), 0);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE), 40);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_CHAR_WIDTH), 240);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_LINE_HEIGHT), 360);
  RUQ_CHECK_EQ(ruqDebugSetInt(RUQ_DEBUG_PROP_TEXT_SCALE, 0), 0);
  RUQ_CHECK_EQ(ruqDebugGetInt(RUQ_DEBUG_PROP_TEXT_SCALE), 1);
  for (int32_t property = 0; property <= 2; property++) RUQ_CHECK_EQ(ruqDebugSetInt(property, 5), 0);
  RUQ_CHECK_EQ(ruqDebugGetError(), ERR_NONE);
  RUQ_CHECK_EQ(ruqDebugSetInt(3, 5), 1);
  RUQ_CHECK_EQ(ruqDebugGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqDebugSetInt(-1, 5), 1);
  RUQ_CHECK_EQ(ruqDebugGetError(), ERR_PARAM);
  RUQ_CHECK_STR(ruqDebugGetErrorString(), "");
  RUQ_CHECK_EQ(ruqDebugStub309(), 0);
  RUQ_CHECK_EQ(ruqDebugStub319(), 0);
  ruqDebugStub320(1);
  ruqDebugStub321(2);
  ruqDebugStub322();
}

static void traceLines(void) {
  ruqDebugTraceLine("debug: a line without its newline");
  ruqDebugTraceLine("debug: a line with its newline\n");
  ruqDebugTraceLine(0);
  static char longLine[601];
  for (int i = 0; i < 600; i++) longLine[i] = (char)('a' + i / 100);
  ruqDebugTraceLine(longLine);
}

int main(void) {
  metrics();
  traceLines();
#ifdef DEBUG_BREAK
  RUQ_CHECK_EQ(ruqDebugBreakRequested(), 1);
  ruqDebugTraceLine("debug: break requested");
  ruqFreeBase((void*)0x1230);
  ruqDebugTraceLine("debug: not reached");
  return 99;
#endif
  RUQ_CHECK_EQ(ruqDebugBreakRequested(), 0);
  // Nothing to draw on without a display; the call must simply return.
  ruqDebugDrawText(0, 0, "debug: on no screen", 1);

  RUQ_CHECK_EQ(ruqDebugRegister(RUQ_DEBUG_CB_ERROR, onMessage, (void*)0), 0);
  RUQ_CHECK_EQ(ruqDebugShowError(RUQ_DEBUG_CONTINUE_STOP, "debug: handled by the application"), 0);
  RUQ_CHECK_EQ(seen, 1);
  RUQ_CHECK_STR(seenText, "debug: handled by the application");
  RUQ_CHECK_EQ(ruqDebugUnregister(RUQ_DEBUG_CB_ERROR, onMessage), 0);

  // A handler that returns non-zero lets the message through.
  RUQ_CHECK_EQ(ruqDebugRegister(RUQ_DEBUG_CB_ERROR, onMessage, (void*)1), 0);
#ifdef DEBUG_AUTO_STOP
  ruqDebugTraceLine("debug: before the message that stops");
  ruqDebugShowError(RUQ_DEBUG_CONTINUE_STOP, "debug: the message that stops");
  ruqDebugTraceLine("debug: not reached");
  return 99;
#else
  RUQ_CHECK_EQ(ruqDebugShowError(RUQ_DEBUG_CONTINUE_STOP_IGNORE, "debug: shown on the console"), 0);
  RUQ_CHECK_EQ(seen, 2);
  RUQ_CHECK_EQ(ruqDebugShowError(RUQ_DEBUG_INFO, 0), 0);
  RUQ_CHECK(seenText == 0);
  return ruqTestExit();
#endif
}
