#include "diag/message.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "config/config.h"
#include "core/device.h"
#include "diag/format.h"

namespace {

constexpr int kMessageSize = 512;

enum Mode { MODE_ASK = 0, MODE_NEVER_STOP = 1, MODE_EXIT = 2 };

struct MessageState {
  char buffer[kMessageSize];
  MessagePresenter presenter;
  bool busy;
  int mode;
};
MessageState state;

// One answer from standard input. A closed input takes the default answer,
// continue: asking again could never end.
int consolePrompt(int kind, const char* text) {
  fputs(text, stdout);
  if (deviceEnabled(SW_DEBUG)) {
    fputc('\n', stdout);
    fflush(stdout);
    return ANSWER_CONTINUE;
  }
  for (;;) {
    fputs(kind == MESSAGE_STOP_IGNORE ? "\nContinue? (Y/n/i) " : "\nContinue? (Y/n) ", stdout);
    fflush(stdout);
    int c = getchar();
    if (c == EOF) return ANSWER_CONTINUE;
    if (c != '\n') {
      int rest;
      do rest = getchar();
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

}  // namespace

int errorShow(int kind, const char* text) {
  if (state.busy) return ANSWER_CONTINUE;
  state.busy = true;
  // The application's Debug callback 1 sees the message first once callbacks exist.
  if (state.mode == MODE_NEVER_STOP) {
    state.busy = false;
    return ANSWER_CONTINUE;
  }
  if (state.mode == MODE_EXIT) exit(1);
  if (!text) text = "<null text pointer>";
  int answer = state.presenter ? state.presenter(text, kind) : consolePrompt(kind, text);
  state.busy = false;
  return answer;
}

int errorMessage(const char* format, ...) {
  if (!format || !*format) {
    formatTextN(state.buffer, kMessageSize, "%s", "Error");
  } else {
    va_list arguments;
    va_start(arguments, format);
    formatTextNV(state.buffer, kMessageSize, format, arguments);
    va_end(arguments);
  }
  return errorShow(MESSAGE_INFO, state.buffer);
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
  if (configGetRuqBool("ErrorDontStop", 0)) state.mode = MODE_NEVER_STOP;
  if (configGetRuqInt("AutoStop", -1) >= 0 && state.mode == MODE_ASK) state.mode = MODE_EXIT;
}

const char* errorLastMessage() { return state.buffer; }
