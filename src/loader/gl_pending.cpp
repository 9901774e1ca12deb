// Until the OpenGL ES bridge exists no library is ever loaded: every lookup
// finds nothing and OpenGL ES is never usable, so the table puts the
// placeholder in every flagged slot. The bridge takes these two over.
#include "loader/exports.h"

HostFunction glBridgeLookup(const char*) { return reinterpret_cast<HostFunction>(exportLookupMissing); }
bool glBridgeUsable() { return false; }
