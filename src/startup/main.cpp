#include "startup/crash.h"
#include "startup/run.h"

// Kept for the debugger; the command line is not interpreted.
int hostArgumentCount;
char** hostArguments;

int main(int argc, char** argv) {
  crashHandlerInstall();
  hostArgumentCount = argc;
  hostArguments = argv;
  return runHost();
}
