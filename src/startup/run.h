// The run sequence: prepares the host for each module, runs the modules of
// the run queue one after the other, and shuts down.
#pragma once

#include <stdint.h>

constexpr int HOST_PATH_SIZE = 4096;
// The exit status when the last module of the run could not be loaded (cut
// short, damaged, a function the host does not have): 126, as a shell gives
// for a command it found but could not run. A status of 0 would tell a script
// the game ran and ended well.
constexpr int EXIT_LOAD_FAILED = 126;

int runHost();
int hostInit();
int hostPrepare(const char* name);
void hostStopDevices();
int platformStart();
int sdlStart();
int ramDriveSetup();
// 0 with the module's path in `buffer` (HOST_PATH_SIZE bytes), or 1.
int moduleDiscover(char* buffer);
int runLoop();
// The message box draws on the display and reads the keys and touches.
void hostConnectMessages();
