// What the message box and the on-screen debug text need of the display and
// the input devices, which are built above the messages. Start-up, which
// sees every layer, fills this in once with the real devices
// (messageDevicesSet); until it has, messages stay on the console and
// debug text is not drawn.
#pragma once

#include <stdint.h>

#include <ruq/surface.h>

struct MessageDevices {
  // The buffer that reaches the display (under pixel doubling the whole real
  // buffer); pixels null while there is none.
  ruqSurfaceDesc (*screen)();
  // Puts that buffer on the display as it is.
  void (*present)();
  // The application's surface, which the application's debug text is drawn on.
  ruqSurfaceDesc (*appSurface)();
  // The platform's events once, then the keyboard's and pointer's snapshots
  // refreshed, as an application's update would.
  void (*pump)();
  // Sleeps at most `ms`; while the application is paused, until it is not.
  void (*wait)(int32_t ms);
  // A key's snapshot state byte (0x01 down, 0x02 went down, 0x04 went up);
  // for 200 to 210 that of the keys mapped to it.
  int32_t (*keyState)(int32_t key);
  // A key's display name into `buffer`; 1 (buffer untouched) for an abstract
  // key that no key is mapped to.
  int32_t (*keyName)(char* buffer, int32_t key, int32_t size);
  // 1 when the player can touch the screen.
  int (*touchInput)();
  // A touch's snapshot state byte and position on the screen buffer, 0 to 9.
  int32_t (*touchState)(int32_t touch);
  int32_t (*touchX)(int32_t touch);
  int32_t (*touchY)(int32_t touch);
  // Every held key released, with a release event for each the application saw.
  void (*releaseKeys)();
};

// Copies `devices` (null: none connected).
void messageDevicesSet(const MessageDevices* devices);
// The connected devices, or null.
const MessageDevices* messageDevices();
