// Problems the user must see: a message box once the display exists, a
// console question before that.
#pragma once

// Message kinds and answers.
enum MessageKind : int { MESSAGE_INFO = 0, MESSAGE_STOP = 1, MESSAGE_STOP_IGNORE = 2 };
enum MessageAnswer : int { ANSWER_CONTINUE = 0, ANSWER_STOP = 1, ANSWER_IGNORE = 2 };

// Formats the message (at most 511 characters) and shows it as information.
int errorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int errorShow(int kind, const char* text);

// 1 when the tester asked for the debug-break stop ("db" in [commandline]).
int errorBreakRequested();
// The debug-break stop: the message on standard output, then exit status 1.
[[noreturn]] void errorBreakStop(const char* message);
// errorMessage, then the debug-break stop when it is requested.
void errorMessageAndBreak(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The question on the console: the text, then (while the Debug device is not
// started) "Continue?" until a valid answer or the end of the input.
int errorConsolePrompt(int kind, const char* text);

using MessagePresenter = int (*)(const char* text, int kind);
void errorSetPresenter(MessagePresenter presenter);

// Reads "ErrorDontStop" and "AutoStop".
void errorSettingsRead();

// The text of the last message.
const char* errorLastMessage();

// A message whose showing a fault cut short: no message is being shown any
// more, so the next one is not dropped as a repeat.
void errorShowReset();
