#include "diag/message.h"

#include <stdarg.h>
#include <stdio.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <ruq/debug.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "diag/debug.h"
#include "diag/format.h"

namespace {

constexpr int kMessageSize = DEBUG_MESSAGE_SIZE;
DebugState& state = debugState;

}  // namespace

// Whether anyone can answer on standard input without the host waiting for
// nobody: a terminal has a person at it; anything else (a CI job's pipe, a
// service's input) answers only with what is already there to be read, its
// end included.
bool answerCanCome() {
  if (isatty(0)) return true;
  if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;  // read into stdio's buffer already
  struct pollfd input = {0, POLLIN, 0};
  return poll(&input, 1, 0) == 1;
}

// One answer from standard input. A closed input, or one on which no answer
// can come, takes the default answer, continue: asking again could never end.
int errorConsolePrompt(int kind, const char* text) {
  fputs(text, stdout);
  if (deviceEnabled(SW_DEBUG)) {
    fputc('\n', stdout);
    fflush(stdout);
    return ANSWER_CONTINUE;
  }
  for (;;) {
    fputs(kind == MESSAGE_STOP_IGNORE ? "\nContinue? (Y/n/i) " : "\nContinue? (Y/n) ", stdout);
    if (!answerCanCome()) {
      fputs("Y\n(no answer can come: standard input is not a terminal and holds none; the default is taken. "
            "Run the game from a terminal to answer.)\n",
            stdout);
      fflush(stdout);
      return ANSWER_CONTINUE;
    }
    fflush(stdout);
    int c = getchar();
    if (c == EOF) return ANSWER_CONTINUE;
    if (c != '\n') {
      int rest;
      do rest = answerCanCome() ? getchar() : '\n';
      while (rest != '\n' && rest != EOF);
    }
    switch (c) {
      case '\n':
      case 'Y':
      case 'y':
        return ANSWER_CONTINUE;
      case 'N':
      case 'n':
        return ANSWER_STOP;
      case 'I':
      case 'i':
        return ANSWER_IGNORE;
      default:
        break;
    }
  }
}

int errorShow(int kind, const char* text) {
  if (state.busy) return ANSWER_CONTINUE;
  state.busy = 1;
  // The application sees the message first and may deal with it itself.
  int32_t handled = 0;
  if (callbackDispatch(DEV_DEBUG, RUQ_DEBUG_CB_ERROR, const_cast<char*>(text), &handled, nullptr, 0) == 0 &&
      handled == 0) {
    state.busy = 0;
    return ANSWER_CONTINUE;
  }
  if (state.mode == MESSAGE_MODE_NEVER_STOP) {
    state.busy = 0;
    return ANSWER_CONTINUE;
  }
  if (state.mode == MESSAGE_MODE_EXIT) exit(1);
  if (!text) text = "<null text pointer>";
  int answer = state.presenter ? state.presenter(text, kind) : errorConsolePrompt(kind, text);
  state.busy = 0;
  return answer;
}

void errorShowReset() { state.busy = 0; }

int errorMessage(const char* format, ...) {
  if (!format || !*format) {
    formatTextN(state.message, kMessageSize, "%s", "Error");
  } else {
    va_list arguments;
    va_start(arguments, format);
    formatTextNV(state.message, kMessageSize, format, arguments);
    va_end(arguments);
  }
  return errorShow(MESSAGE_INFO, state.message);
}

void errorMessageAndBreak(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[kMessageSize];
  formatTextNV(text, kMessageSize, format, arguments);
  va_end(arguments);
  errorMessage("%s", text);
  if (errorBreakRequested()) errorBreakStop(text);
}

int errorBreakRequested() {
  int32_t value = 0;
  return configGetInt("commandline", "db", &value) == 0 && value != 0;
}

void errorBreakStop(const char* message) {
  printf("%s\n", message ? message : "");
  fflush(stdout);
  exit(1);
}

void errorSetPresenter(MessagePresenter presenter) { state.presenter = presenter; }

void errorSettingsRead() {
  if (configGetRuqBool("ErrorDontStop", 0)) state.mode = MESSAGE_MODE_NEVER_STOP;
  if (configGetRuqInt("AutoStop", -1) >= 0 && state.mode == MESSAGE_MODE_ASK) state.mode = MESSAGE_MODE_EXIT;
}

const char* errorLastMessage() { return state.message; }
