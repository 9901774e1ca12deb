// The Pointer device: the primary pointer with five buttons and up to ten
// touches, each as a live state changed by events and a snapshot the
// application reads, and the four pointer callbacks.
#include "input/pointer.h"

#include <SDL.h>
#include <string.h>

#include <ruq/pointer.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/error.h"
#include "core/state.h"
#include "input/screen.h"

namespace {

// Turns touch and motion events into a primary pointer and a table of touches. pointerTouch and
// pointerMotion turn the position to the screen's rotation, find the finger's slot, change the
// live state and raise callbacks; ruqPointerUpdate copies the live state to the snapshot, which
// the state and position getters read. Positions are stored in screen pixels and converted by
// toApp as they leave, in callbacks and getters alike.
constexpr uint32_t ONCE_POINTER = 26;
constexpr int kButtons = RUQ_POINTER_BUTTONS;
constexpr int kTouches = RUQ_POINTER_TOUCHES;
constexpr int32_t kFreeSlot = -1;
constexpr uint8_t kChangeBits = RUQ_POINTER_STATE_WENT_DOWN | RUQ_POINTER_STATE_WENT_UP;

struct PointerSnapshot {
  uint8_t buttons[kButtons];
  int32_t x, y;
  uint8_t touches[kTouches];
  int32_t touchX[kTouches], touchY[kTouches];
};

struct PointerState {
  // Live: changed by events.
  uint8_t buttons[kButtons];
  int16_t x, y;
  uint8_t touches[kTouches];
  int32_t touchX[kTouches], touchY[kTouches];

  PointerSnapshot snapshot;

  int32_t touchIds[kTouches];  // the platform id in each slot, or kFreeSlot
  uint8_t capTouchArea;
  // Non-zero keeps touches out of slot 0, and so away from the primary pointer's position and
  // button 0.
  uint8_t nonZeroTouchIds;
};
PointerState pointer;

bool pointerOn() { return deviceEnabled(SW_POINTER) != 0; }

// Values handed to the application are in application pixels.
int32_t toApp(int32_t value) { return inputScreen().pixelDoubling() ? value / 2 : value; }

void raise(int32_t number, const int32_t* block, uint32_t words, int32_t immediate) {
  // Room for four words, the most a caller passes; motion blocks use three or two.
  int32_t copy[4];
  for (uint32_t i = 0; i < words; i++) copy[i] = block[i];
  if (immediate) {
    callbackDispatch(DEV_POINTER, number, copy, nullptr, nullptr, 0);
  } else {
    callbackQueue(DEV_POINTER, number, copy, words * sizeof(int32_t), nullptr, 0, nullptr, nullptr);
  }
}

void raiseButton(int32_t button, int32_t pressed, int32_t x, int32_t y, int32_t immediate) {
  const int32_t block[4] = {button, pressed, toApp(x), toApp(y)};
  raise(RUQ_POINTER_CB_BUTTON, block, 4, immediate);
}

void raiseTouch(int32_t slot, int32_t pressed, int32_t x, int32_t y, int32_t immediate) {
  const int32_t block[4] = {slot, pressed, toApp(x), toApp(y)};
  raise(RUQ_POINTER_CB_TOUCH, block, 4, immediate);
}

PointerPosition prepare(int32_t x, int32_t y) {
  const InputScreen& screen = inputScreen();
  return pointerPrepare(x, y, screen.rotation(), screen.width(), screen.height(), pointer.capTouchArea);
}

// The new state of a button or touch: pressed and not down goes down,
// released and down goes up; anything else leaves it as it is.
bool applyPress(uint8_t& state, int32_t pressed) {
  if (pressed && !(state & RUQ_POINTER_STATE_DOWN)) {
    state |= RUQ_POINTER_STATE_DOWN | RUQ_POINTER_STATE_WENT_DOWN;
    return true;
  }
  if (!pressed && (state & RUQ_POINTER_STATE_DOWN)) {
    state = uint8_t((state & ~RUQ_POINTER_STATE_DOWN) | RUQ_POINTER_STATE_WENT_UP);
    return true;
  }
  return false;
}

// Touch 0 is also the primary pointer: its button 0 and its position.
void touchAt(int slot, int32_t pressed, int32_t x, int32_t y, int32_t immediate) {
  pointer.touchX[slot] = x;
  pointer.touchY[slot] = y;
  // Sent for each event, even one that leaves the state as it was; the button callback below needs
  // a change.
  raiseTouch(slot, pressed, x, y, immediate);
  bool changed = applyPress(pointer.touches[slot], pressed);
  if (slot == 0 && changed) {
    // Button 0 takes over the whole byte, went-down and went-up bits included.
    pointer.buttons[0] = pointer.touches[0];
    pointer.x = int16_t(x);
    pointer.y = int16_t(y);
    raiseButton(0, pressed, x, y, immediate);
  }
}

int firstSlot() { return pointer.nonZeroTouchIds ? 1 : 0; }

int searchSlot(int32_t id) {
  // The search for the id has to finish before a free slot is claimed: with finger 7 in slot 1 and
  // slot 0 free, a single pass would give the same finger slot 0 as well.
  for (int slot = firstSlot(); slot < kTouches; slot++) {
    if (pointer.touchIds[slot] == id) return slot;
  }
  for (int slot = firstSlot(); slot < kTouches; slot++) {
    if (pointer.touchIds[slot] == kFreeSlot) {
      pointer.touchIds[slot] = id;
      return slot;
    }
  }
  return -1;
}

// More fingers than slots: rather than lose the new finger, every pointer
// that is down is released (with its callbacks), which frees every slot.
void releaseEverything(int32_t immediate) {
  // Raw (0, 0) is turned like other positions: at rotation 1 and width 480 it becomes (0, 479).
  PointerPosition origin = prepare(0, 0);
  for (int slot = firstSlot(); slot < kTouches; slot++) {
    if (pointer.touches[slot] & RUQ_POINTER_STATE_DOWN) touchAt(slot, 0, origin.x, origin.y, immediate);
  }
  for (int button = 0; button < kButtons; button++) {
    // If slot 0 was down, touchAt has already released button 0 with it, and applyPress then
    // refuses a second release.
    if (applyPress(pointer.buttons[button], 0)) raiseButton(button, 0, origin.x, origin.y, immediate);
  }
  for (int32_t& id : pointer.touchIds) id = kFreeSlot;
}

int slotOf(int32_t id, int32_t immediate) {
  int slot = searchSlot(id);
  if (slot >= 0) return slot;
  releaseEverything(immediate);
  // Cannot give -1, as the slots have just been freed. pointerTouch and pointerMotion rely on this
  // and index with the result unchecked.
  return searchSlot(id);
}

int pointerStart() {
  stateOnceInit(ONCE_POINTER, &pointer, sizeof pointer);
  pointer.capTouchArea = configGetRuqBool("PointerCapTouchArea", 0);
  pointer.nonZeroTouchIds = configGetRuqBool("NonZeroTouchIDs", 0);
  // 0 can be a finger's id, so free slots need an explicit -1.
  for (int32_t& id : pointer.touchIds) id = kFreeSlot;
  SDL_ShowCursor(SDL_DISABLE);
  return 0;
}

void pointerStop() {
  callbacksRemoveOwner(DEV_POINTER, nullptr);
  stateOnceClear(ONCE_POINTER);
}

}  // namespace

const Device pointerDevice = {
    .name = "Pointer",
    .switchBit = SW_POINTER,
    .onFailure = StartFailure::Optional,
    .start = pointerStart,
    .stop = pointerStop,
};

PointerPosition pointerPrepare(int32_t x, int32_t y, int32_t rotation, int32_t width,
                               int32_t height, int capToArea) {
  // Caps the far edges before the turn, while x still belongs to width and y to height. Negative
  // values pass through.
  if (capToArea) {
    if (x > width - 1) x = width - 1;
    if (y > height - 1) y = height - 1;
  }
  // Width and height are those before the turn. With 480 by 320, (10, 20) becomes (20, 469) at
  // rotation 1, (469, 299) at 2 and (299, 10) at 3.
  switch (rotation) {
    case 1:
      return {y, width - 1 - x};
    case 2:
      return {width - 1 - x, height - 1 - y};
    case 3:
      return {height - 1 - y, x};
    default:
      return {x, y};
  }
}

void pointerTouch(int32_t id, int32_t pressed, int32_t x, int32_t y, int32_t immediate) {
  if (!pointerOn()) return;
  PointerPosition at = prepare(x, y);
  int slot = slotOf(id, immediate);
  // The finger gives up its slot, but this release is still recorded there below. A release for an
  // unknown id passes through a slot the same way and leaves it free.
  if (!pressed) pointer.touchIds[slot] = kFreeSlot;
  touchAt(slot, pressed ? 1 : 0, at.x, at.y, immediate);
}

void pointerMotion(int32_t x, int32_t y, int32_t id, int32_t immediate) {
  if (!pointerOn()) return;
  PointerPosition at = prepare(x, y);
  // A turned coordinate of -1 is replaced by the primary pointer's current one. This has to come
  // before the clamp below, which would make it 0.
  if (at.x == -1) at.x = pointer.x;
  if (at.y == -1) at.y = pointer.y;
  if (at.x < 0) at.x = 0;
  if (at.y < 0) at.y = 0;
  // An id of -1 is motion without a finger and moves just the primary pointer.
  if (id != -1) {
    // Motion claims a slot for an id not seen before, without marking the touch as down.
    int slot = slotOf(id, immediate);
    if (pointer.touchX[slot] != at.x || pointer.touchY[slot] != at.y) {
      pointer.touchX[slot] = at.x;
      pointer.touchY[slot] = at.y;
      const int32_t block[3] = {slot, toApp(at.x), toApp(at.y)};
      raise(RUQ_POINTER_CB_TOUCH_MOTION, block, 3, immediate);
    }
    // Slot 0 goes on to move the primary pointer, so one event can raise both motion callbacks.
    if (slot != 0) return;
  }
  // Compared in stored pixels: with pixel doubling, a move from 640 to 641 raises a callback
  // although the application gets 320 both times.
  if (at.x != pointer.x || at.y != pointer.y) {
    pointer.x = int16_t(at.x);
    pointer.y = int16_t(at.y);
    const int32_t block[2] = {toApp(at.x), toApp(at.y)};
    raise(RUQ_POINTER_CB_MOTION, block, 2, immediate);
  }
}

extern "C" int32_t ruqPointerGetInt(int32_t property) {
  switch (property) {
    case RUQ_POINTER_PROP_AVAILABLE:
      return pointerOn() ? 1 : 0;
    case RUQ_POINTER_PROP_CURSOR_HIDDEN:
      // SDL is asked each time, so a cursor shown or hidden by other code is reported correctly.
      return SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE ? 1 : 0;
    // These two are accepted with a fixed 0 and set no error, unlike an unknown property.
    case 2:
    case 3:
      return 0;
    case RUQ_POINTER_PROP_MULTI_TOUCH:
      return 1;
    default:
      errorSet(DEV_POINTER, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

extern "C" int32_t ruqPointerSetInt(int32_t property, int32_t value) {
  if (property != RUQ_POINTER_PROP_CURSOR_HIDDEN) {
    errorSet(DEV_POINTER, ERR_PARAM, SEV_FAILURE);
    return 1;
  }
  SDL_ShowCursor(value == 0 ? SDL_ENABLE : SDL_DISABLE);
  return 0;
}

extern "C" int32_t ruqPointerGetState(int32_t button) {
  if (!pointerOn()) return 0;
  if (button < 0 || button >= kButtons) return RUQ_POINTER_STATE_NONE;
  return pointer.snapshot.buttons[button];
}

extern "C" int32_t ruqPointerGetTouchState(int32_t touch) {
  if (!pointerOn()) return 0;
  if (touch < 0 || touch >= kTouches) return RUQ_POINTER_STATE_NONE;
  // Touch 0 means the primary pointer here, matching the position queries in touchCoordinate.
  return touch == 0 ? pointer.snapshot.buttons[0] : pointer.snapshot.touches[touch];
}

namespace {

// A position query: 0 with an error while the device is off, 0 without one
// for a touch that does not exist.
int32_t touchCoordinate(int32_t touch, int32_t primary, const int32_t* touches) {
  if (!pointerOn()) {
    errorSet(DEV_POINTER, ERR_UNAVAIL, SEV_FAILURE);
    return 0;
  }
  if (touch < 0 || touch >= kTouches) return 0;
  // The array may be null when touch is 0, which is how ruqPointerGetX and ruqPointerGetY call
  // this.
  return toApp(touch == 0 ? primary : touches[touch]);
}

}  // namespace

extern "C" int32_t ruqPointerGetTouchX(int32_t touch) {
  return touchCoordinate(touch, pointer.snapshot.x, pointer.snapshot.touchX);
}

extern "C" int32_t ruqPointerGetTouchY(int32_t touch) {
  return touchCoordinate(touch, pointer.snapshot.y, pointer.snapshot.touchY);
}

extern "C" int32_t ruqPointerGetX(void) { return touchCoordinate(0, pointer.snapshot.x, nullptr); }

extern "C" int32_t ruqPointerGetY(void) { return touchCoordinate(0, pointer.snapshot.y, nullptr); }

extern "C" int32_t ruqPointerRegister(int32_t number, ruqCallback function, void* userData) {
  return callbackRegister(DEV_POINTER, RUQ_POINTER_CALLBACK_COUNT, number,
                          reinterpret_cast<const void*>(function), userData, 0, nullptr);
}

extern "C" int32_t ruqPointerUnregister(int32_t number, ruqCallback function) {
  return callbackUnregister(DEV_POINTER, RUQ_POINTER_CALLBACK_COUNT, number,
                            reinterpret_cast<const void*>(function), nullptr);
}

extern "C" int32_t ruqPointerUpdate(void) {
  if (!pointerOn()) return 1;
  PointerSnapshot& snapshot = pointer.snapshot;
  snapshot.x = pointer.x;
  snapshot.y = pointer.y;
  memcpy(snapshot.buttons, pointer.buttons, sizeof snapshot.buttons);
  memcpy(snapshot.touches, pointer.touches, sizeof snapshot.touches);
  memcpy(snapshot.touchX, pointer.touchX, sizeof snapshot.touchX);
  memcpy(snapshot.touchY, pointer.touchY, sizeof snapshot.touchY);
  // Cleared after the copy, so a change is reported in one snapshot. A tap that began and ended
  // since the last update shows went-down and went-up with the down bit clear.
  for (uint8_t& state : pointer.buttons) state &= uint8_t(~kChangeBits);
  for (uint8_t& state : pointer.touches) state &= uint8_t(~kChangeBits);
  return 0;
}
