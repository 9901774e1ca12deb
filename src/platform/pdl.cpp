#include "platform/pdl.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// At most size - 1 characters and the end: snprintf's "%s" without its
// formatting machinery, which nothing else on the start's way needs.
void copyText(char* to, const char* from, size_t size) {
  if (size == 0) return;
  if (!from) from = "";
  size_t length = strnlen(from, size - 1);
  memcpy(to, from, length);
  to[length] = 0;
}

PdlRecord record = {
    .screenTimeoutEnabled = -1,
    .gesturesEnabled = -1,
    .orientation = -1,
    .firewallPort = -1,
    .firewallOpen = -1,
};

// The calls that do nothing here can also be logged to a file named by
// ZOLVANE_PLATFORM_LOG, which is how tests of the whole host observe them.
void logCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char* format, ...) {
  const char* path = getenv("ZOLVANE_PLATFORM_LOG");
  if (!path || !*path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(log, format, arguments);
  va_end(arguments);
  fputc('\n', log);
  fclose(log);
}

void copyOut(char* buffer, int bufferLength, const char* text) {
  if (!buffer || bufferLength <= 0) return;
  copyText(buffer, text, size_t(bufferLength));
}

// The first line of a small system file, without its line end.
bool readFirstLine(const char* path, char* out, size_t size) {
  FILE* file = fopen(path, "r");
  if (!file) return false;
  bool ok = fgets(out, int(size), file) != nullptr;
  fclose(file);
  if (!ok) return false;
  out[strcspn(out, "\r\n")] = 0;
  return out[0] != 0;
}

}  // namespace

PDL_Err PDL_Init(uint32_t flags) {
  record.initCalls++;
  logCall("PDL_Init(%u)", flags);
  return PDL_NOERROR;
}

PDL_Err PDL_ScreenTimeoutEnable(int enable) {
  record.screenTimeoutEnabled = enable;
  record.screenTimeoutCalls++;
  logCall("PDL_ScreenTimeoutEnable(%d)", enable);
  return PDL_NOERROR;
}

PDL_Err PDL_GesturesEnable(int enable) {
  record.gesturesEnabled = enable;
  record.gesturesCalls++;
  logCall("PDL_GesturesEnable(%d)", enable);
  return PDL_NOERROR;
}

PDL_Err PDL_SetOrientation(int orientation) {
  record.orientation = orientation;
  record.orientationCalls++;
  logCall("PDL_SetOrientation(%d)", orientation);
  return PDL_NOERROR;
}

PDL_Err PDL_SetFirewallPortStatus(int port, int open) {
  record.firewallPort = port;
  record.firewallOpen = open;
  record.firewallCalls++;
  logCall("PDL_SetFirewallPortStatus(%d, %d)", port, open);
  return PDL_NOERROR;
}

// There is no browser to hand the address to; the request is recorded and
// nothing is run, since the address comes from the application.
PDL_Err PDL_LaunchBrowser(const char* url) {
  if (!url) return PDL_EINVALIDINPUT;
  record.browserCalls++;
  copyText(record.lastUrl, url, sizeof record.lastUrl);
  logCall("PDL_LaunchBrowser(%s)", url);
  return PDL_NOERROR;
}

PDL_Err PDL_GetDeviceName(char* buffer, int bufferLength) {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) copyText(name, "linux", sizeof name);
  copyOut(buffer, bufferLength, name);
  return PDL_NOERROR;
}

PDL_Err PDL_GetUniqueID(char* buffer, int bufferLength) {
  char id[256] = "";
  if (!readFirstLine("/etc/machine-id", id, sizeof id) &&
      !readFirstLine("/var/lib/dbus/machine-id", id, sizeof id)) {
    return PDL_EOTHER;
  }
  copyOut(buffer, bufferLength, id);
  return PDL_NOERROR;
}

// The language of the user's locale ("en_US" of "en_US.UTF-8"); the C and
// POSIX locales are English.
PDL_Err PDL_GetLanguage(char* buffer, int bufferLength) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  const char* locale = nullptr;
  for (const char* name : names) {
    const char* value = getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  char language[256] = "en_US";
  if (locale && strcmp(locale, "C") != 0 && strncmp(locale, "C.", 2) != 0 && strcmp(locale, "POSIX") != 0) {
    copyText(language, locale, sizeof language);
    language[strcspn(language, ".@")] = 0;
  }
  copyOut(buffer, bufferLength, language);
  return PDL_NOERROR;
}

// The board's model where the kernel names it, else the machine type.
const char* PDL_GetHardware() {
  static char hardware[128];
  if (hardware[0]) return hardware;
  if (!readFirstLine("/proc/device-tree/model", hardware, sizeof hardware) &&
      !readFirstLine("/sys/class/dmi/id/product_name", hardware, sizeof hardware)) {
    struct utsname names;
    copyText(hardware, uname(&names) == 0 ? names.machine : "unknown", sizeof hardware);
  }
  return hardware;
}

// The distribution's version ("12" or "22.04" from /etc/os-release), read
// once: the settings' conditions ask for it several times at every start.
PDL_Err PDL_GetOSVersion(PDL_OSVersion* version) {
  static PDL_OSVersion known;
  static PDL_Err knownResult = PDL_EOTHER;
  static bool read = false;
  if (!version) return PDL_EINVALIDINPUT;
  if (read) {
    if (knownResult == PDL_NOERROR) *version = known;
    return knownResult;
  }
  read = true;
  FILE* file = fopen("/etc/os-release", "r");
  if (!file) file = fopen("/usr/lib/os-release", "r");
  if (!file) return PDL_EOTHER;
  char line[512];
  char text[64] = "";
  while (fgets(line, sizeof line, file)) {
    if (strncmp(line, "VERSION_ID=", 11) != 0) continue;
    const char* value = line + 11;
    if (*value == '"') value++;
    copyText(text, value, sizeof text);
    text[strcspn(text, "\"\r\n")] = 0;
    break;
  }
  fclose(file);
  if (!text[0]) return PDL_EOTHER;
  memset(&known, 0, sizeof known);
  char* end = text;
  known.majorVersion = int(strtol(text, &end, 10));
  if (*end == '.') known.minorVersion = int(strtol(end + 1, nullptr, 10));
  copyText(known.versionText, text, sizeof known.versionText);
  knownResult = PDL_NOERROR;
  *version = known;
  return PDL_NOERROR;
}

const PdlRecord& pdlRecord() { return record; }
