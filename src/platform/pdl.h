// Our own stand-in for the webOS PDL library: the calls the host makes, with
// answers taken from Linux. Calls that have no effect on this platform are
// recorded so that tests can see them.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t PDL_Err;
enum : PDL_Err { PDL_NOERROR = 0, PDL_EOTHER = 1, PDL_ECONNECTION = 2, PDL_EINVALIDINPUT = 3 };

// The OS version record: the text lies at offset 12.
struct PDL_OSVersion {
  int32_t platform;
  int32_t majorVersion;
  int32_t minorVersion;
  char versionText[64];
};

PDL_Err PDL_Init(uint32_t flags);
PDL_Err PDL_ScreenTimeoutEnable(int enable);
PDL_Err PDL_GesturesEnable(int enable);
PDL_Err PDL_GetDeviceName(char* buffer, int bufferLength);
PDL_Err PDL_GetUniqueID(char* buffer, int bufferLength);
PDL_Err PDL_GetLanguage(char* buffer, int bufferLength);
const char* PDL_GetHardware();
PDL_Err PDL_GetOSVersion(PDL_OSVersion* version);

// A small system file's bytes (at most size - 1 of them, then a NUL): their
// number, or -1 when it cannot be opened.
int systemFileRead(const char* path, char* buffer, size_t size);
PDL_Err PDL_LaunchBrowser(const char* url);
PDL_Err PDL_SetOrientation(int orientation);
PDL_Err PDL_SetFirewallPortStatus(int port, int open);

// What the recorded calls were given: the last argument of each and a count.
struct PdlRecord {
  int screenTimeoutEnabled;  // -1 until first called
  int gesturesEnabled;       // -1 until first called
  int orientation;           // -1 until first called
  int firewallPort, firewallOpen;
  int initCalls, screenTimeoutCalls, gesturesCalls, orientationCalls, firewallCalls, browserCalls;
  char lastUrl[256];
};
const PdlRecord& pdlRecord();
