// The console side of the C library's standard output and error: each
// stream's text becomes trace lines of the host. Lines of standard error are
// marked "stderr: ", so that a developer reading the host's output tells a
// program's complaints from its ordinary output; the mark goes on each line
// as it leaves here, where lines are made.
#include <stdio.h>

#include <ruq/debug.h>

// The host's trace lines hold 511 characters; a longer line goes out in
// pieces of that size.
enum { LINE_MAX_CHARS = 511 };

// Standard output and error: whole lines go out as trace lines, each stream
// with a line buffer of its own, so a partial line of one is never glued to
// a line of the other. Before one stream writes, the other's partial line
// goes out as it stands, keeping the order the program wrote in; that
// includes what the C library still holds for stdout, which is line
// buffered.
static const char stderrMark[] = "stderr: ";
enum { STDERR_MARK_CHARS = sizeof stderrMark - 1 };

// `text` holds the stream's mark (none for stdout) and then the line.
typedef struct {
  char text[LINE_MAX_CHARS + 2];
  int length;  // characters of the line, after the mark
  int markLength;
} ConsoleLine;

static ConsoleLine consoleLines[2] = {{"", 0, 0}, {"stderr: ", 0, STDERR_MARK_CHARS}};
static int consoleWriting;

static void sendConsoleLine(ConsoleLine* line) {
  line->text[line->markLength + line->length] = 0;
  ruqDebugTraceLine(line->text);
  line->length = 0;
}

static void flushConsoleLine(ConsoleLine* line) {
  if (line->length > 0) sendConsoleLine(line);
}

void __ruqConsoleWrite(int fd, const char* data, int length) {
  ConsoleLine* line = &consoleLines[fd - 1];
  ConsoleLine* other = &consoleLines[2 - fd];
  if (!consoleWriting) {
    consoleWriting = 1;
    fflush(fd == 1 ? stderr : stdout);
    consoleWriting = 0;
  }
  flushConsoleLine(other);
  for (int i = 0; i < length; i++) {
    if (data[i] == '\n') {
      sendConsoleLine(line);  // an empty line is a line too
      continue;
    }
    line->text[line->markLength + line->length++] = data[i];
    if (line->markLength + line->length == LINE_MAX_CHARS) sendConsoleLine(line);
  }
}

// The stream's partial line as it stands (at its close and at exit).
void __ruqConsoleFlush(int fd) {
  if (fd == 1 || fd == 2) flushConsoleLine(&consoleLines[fd - 1]);
}
