// The SDL 1.2 programming interface on the host's devices: video on the
// surface, events from the keyboard, pointer and device callbacks, timing
// over the host's clock and timers, audio through a sound channel whose
// generator runs the program's callback, and files through the File API.
// Written from the public SDL 1.2 documentation; names, structures and
// constants are the documented ones so that SDL 1.2 programs rebuild as
// modules unchanged.
#ifndef ZV_SDL_H
#define ZV_SDL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the types, constants and functions through which a C or C++ program uses SDL. A program
// starts subsystems with SDL_Init, sets a video mode, and then loops over reading events, drawing
// and flipping or swapping. Some values here also hold the implementation together: event types
// serve as bit positions in masks and as table indices, and SDL_GLattr values index the tables in
// gl.c. Files, bitmaps and sounds are read through the function pointers of SDL_RWops. Several
// calls are macros that evaluate an argument more than once.
#define SDL_MAJOR_VERSION 1
#define SDL_MINOR_VERSION 2
#define SDL_PATCHLEVEL 15
#define DECLSPEC
#define SDLCALL

typedef enum { SDL_FALSE = 0, SDL_TRUE = 1 } SDL_bool;
typedef int8_t Sint8;
typedef uint8_t Uint8;
typedef int16_t Sint16;
typedef uint16_t Uint16;
typedef int32_t Sint32;
typedef uint32_t Uint32;
typedef int64_t Sint64;
typedef uint64_t Uint64;

typedef struct SDL_version {
  Uint8 major, minor, patch;
} SDL_version;
const SDL_version* SDL_Linked_Version(void);
#define SDL_VERSION(x) ((x)->major = SDL_MAJOR_VERSION, (x)->minor = SDL_MINOR_VERSION, (x)->patch = SDL_PATCHLEVEL)

#define SDL_malloc malloc
#define SDL_calloc calloc
#define SDL_realloc realloc
#define SDL_free free
#define SDL_memset memset
#define SDL_memcpy memcpy
#define SDL_memmove memmove
#define SDL_memcmp memcmp
#define SDL_strlen strlen
#define SDL_strcmp strcmp
#define SDL_strncmp strncmp
#define SDL_snprintf snprintf
#define SDL_getenv getenv
#define SDL_abs abs
// The chosen argument is evaluated twice: SDL_min(i++, 9) with i at 3 yields 4 and leaves i at 5.
#define SDL_min(x, y) (((x) < (y)) ? (x) : (y))
#define SDL_max(x, y) (((x) > (y)) ? (x) : (y))

// Byte order: the host is little-endian ARM.
#define SDL_LIL_ENDIAN 1234
#define SDL_BIG_ENDIAN 4321
#define SDL_BYTEORDER SDL_LIL_ENDIAN
// 0x1234 becomes 0x3412. The shift is done in int and gives 0x123400, so the cast is needed to
// drop the bits above the low 16.
static inline Uint16 SDL_Swap16(Uint16 x) { return (Uint16)(x << 8 | x >> 8); }
// 0x11223344 becomes 0x44332211: the outer bytes move by 24 bits, the inner two by 8, with masks
// removing their neighbours.
static inline Uint32 SDL_Swap32(Uint32 x) {
  return x << 24 | (x << 8 & 0xFF0000u) | (x >> 8 & 0xFF00u) | x >> 24;
}
#define SDL_SwapLE16(x) (x)
#define SDL_SwapLE32(x) (x)
#define SDL_SwapBE16(x) SDL_Swap16(x)
#define SDL_SwapBE32(x) SDL_Swap32(x)

// --- Initialisation -------------------------------------------------------
#define SDL_INIT_TIMER 0x00000001u
#define SDL_INIT_AUDIO 0x00000010u
#define SDL_INIT_VIDEO 0x00000020u
#define SDL_INIT_CDROM 0x00000100u
#define SDL_INIT_JOYSTICK 0x00000200u
#define SDL_INIT_NOPARACHUTE 0x00100000u
#define SDL_INIT_EVENTTHREAD 0x01000000u
// Covers the low 16 bits, so all the subsystem flags above but not SDL_INIT_NOPARACHUTE or
// SDL_INIT_EVENTTHREAD, which lie higher.
#define SDL_INIT_EVERYTHING 0x0000FFFFu

int SDL_Init(Uint32 flags);
int SDL_InitSubSystem(Uint32 flags);
void SDL_QuitSubSystem(Uint32 flags);
Uint32 SDL_WasInit(Uint32 flags);
void SDL_Quit(void);

// --- Errors ---------------------------------------------------------------
void SDL_SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Points at the one message buffer, so the text changes with the next SDL_SetError; copy it to
// keep it.
char* SDL_GetError(void);
void SDL_ClearError(void);
#define SDL_OutOfMemory() SDL_SetError("Out of memory")

// --- Files: SDL_RWops -----------------------------------------------------
#define RW_SEEK_SET 0
#define RW_SEEK_CUR 1
#define RW_SEEK_END 2

// A stream is four functions plus the data they need. Callers go through the pointers and need not
// know what is behind them, so a program can supply its own stream by filling one in.
typedef struct SDL_RWops {
  int (*seek)(struct SDL_RWops* context, int offset, int whence);
  int (*read)(struct SDL_RWops* context, void* ptr, int size, int maxnum);
  int (*write)(struct SDL_RWops* context, const void* ptr, int size, int num);
  int (*close)(struct SDL_RWops* context);
  Uint32 type;
  union {
    struct {
      Uint8* base;
      Uint8* here;
      Uint8* stop;
    } mem;
    struct {
      void* file;  // a ruqFile
    } host;
    struct {
      void* data1;
    } unknown;
  } hidden;
} SDL_RWops;

SDL_RWops* SDL_RWFromFile(const char* file, const char* mode);
SDL_RWops* SDL_RWFromFP(FILE* fp, int autoclose);
SDL_RWops* SDL_RWFromMem(void* mem, int size);
SDL_RWops* SDL_RWFromConstMem(const void* mem, int size);
SDL_RWops* SDL_AllocRW(void);
void SDL_FreeRW(SDL_RWops* area);
// ctx appears twice in each of these macros, to find the function and as its argument, so it
// should have no side effects.
#define SDL_RWseek(ctx, offset, whence) (ctx)->seek(ctx, offset, whence)
// The position is the result of a seek that moves nowhere, so a stream without a working seek
// cannot tell it.
#define SDL_RWtell(ctx) (ctx)->seek(ctx, 0, RW_SEEK_CUR)
#define SDL_RWread(ctx, ptr, size, n) (ctx)->read(ctx, ptr, size, n)
#define SDL_RWwrite(ctx, ptr, size, n) (ctx)->write(ctx, ptr, size, n)
#define SDL_RWclose(ctx) (ctx)->close(ctx)
// The suffix names the byte order in the stream, not in memory: the bytes 0x34 0x12 are 0x1234 to
// SDL_ReadLE16 and 0x3412 to SDL_ReadBE16.
Uint16 SDL_ReadLE16(SDL_RWops* src);
Uint16 SDL_ReadBE16(SDL_RWops* src);
Uint32 SDL_ReadLE32(SDL_RWops* src);
Uint32 SDL_ReadBE32(SDL_RWops* src);
int SDL_WriteLE16(SDL_RWops* dst, Uint16 value);
int SDL_WriteBE16(SDL_RWops* dst, Uint16 value);
int SDL_WriteLE32(SDL_RWops* dst, Uint32 value);
int SDL_WriteBE32(SDL_RWops* dst, Uint32 value);

// --- Video ----------------------------------------------------------------
#define SDL_SWSURFACE 0x00000000u
// SDL_SWSURFACE is 0 and cannot be tested with &; a software surface is one without this bit.
#define SDL_HWSURFACE 0x00000001u
#define SDL_ASYNCBLIT 0x00000004u
#define SDL_ANYFORMAT 0x10000000u
#define SDL_HWPALETTE 0x20000000u
#define SDL_DOUBLEBUF 0x40000000u
#define SDL_FULLSCREEN 0x80000000u
#define SDL_OPENGL 0x00000002u
// Contains the SDL_OPENGL bit, as 0x0A is 0x08 | 0x02, so a test of flags & SDL_OPENGL matches
// both.
#define SDL_OPENGLBLIT 0x0000000Au
#define SDL_RESIZABLE 0x00000010u
#define SDL_NOFRAME 0x00000020u
#define SDL_HWACCEL 0x00000100u
#define SDL_SRCCOLORKEY 0x00001000u
#define SDL_RLEACCELOK 0x00002000u
#define SDL_RLEACCEL 0x00004000u
#define SDL_SRCALPHA 0x00010000u
#define SDL_PREALLOC 0x01000000u

#define SDL_ALPHA_OPAQUE 255
#define SDL_ALPHA_TRANSPARENT 0

#define SDL_LOGPAL 0x01
#define SDL_PHYSPAL 0x02

// The position is signed, so a rectangle can begin left of or above the surface. The size is
// unsigned, so a negative width stored in it becomes a large one: -1 turns into 65535.
typedef struct SDL_Rect {
  Sint16 x, y;
  Uint16 w, h;
} SDL_Rect;

typedef struct SDL_Color {
  Uint8 r;
  Uint8 g;
  Uint8 b;
  Uint8 unused;
} SDL_Color;
#define SDL_Colour SDL_Color

typedef struct SDL_Palette {
  int ncolors;
  SDL_Color* colors;
} SDL_Palette;

// Describes how a colour is packed: each 8-bit channel is shifted right by its loss, then left by
// its shift, and its mask covers the result. In a 5-6-5 format with Rloss 3, Rshift 11 and Rmask
// 0xF800, red 255 gives 31 and then 0xF800.
typedef struct SDL_PixelFormat {
  SDL_Palette* palette;
  Uint8 BitsPerPixel;
  Uint8 BytesPerPixel;
  Uint8 Rloss, Gloss, Bloss, Aloss;
  Uint8 Rshift, Gshift, Bshift, Ashift;
  Uint32 Rmask, Gmask, Bmask, Amask;
  Uint32 colorkey;
  Uint8 alpha;
} SDL_PixelFormat;

typedef struct SDL_Surface {
  Uint32 flags;
  SDL_PixelFormat* format;
  int w, h;
  // Bytes from one row to the next, which can be more than w * BytesPerPixel. Pixel (x, y) starts
  // y * pitch + x * BytesPerPixel bytes after pixels.
  Uint16 pitch;
  void* pixels;
  int offset;
  struct private_hwdata* hwdata;
  SDL_Rect clip_rect;
  Uint32 unused1;
  Uint32 locked;
  struct SDL_BlitMap* map;
  unsigned int format_version;
  int refcount;
} SDL_Surface;

typedef struct SDL_VideoInfo {
  Uint32 hw_available : 1;
  Uint32 wm_available : 1;
  Uint32 UnusedBits1 : 6;
  Uint32 UnusedBits2 : 1;
  Uint32 blit_hw : 1;
  Uint32 blit_hw_CC : 1;
  Uint32 blit_hw_A : 1;
  Uint32 blit_sw : 1;
  Uint32 blit_sw_CC : 1;
  Uint32 blit_sw_A : 1;
  Uint32 blit_fill : 1;
  Uint32 UnusedBits3 : 16;
  Uint32 video_mem;
  SDL_PixelFormat* vfmt;
  int current_w;
  int current_h;
} SDL_VideoInfo;

// No surface needs locking, so code that guards SDL_LockSurface with this test skips the lock. The
// argument is never evaluated.
#define SDL_MUSTLOCK(surface) 0

// The returned surface can differ from the request: with SDL_OPENGL it has the size of the
// device's screen. Programs should read w and h from the result.
SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
SDL_Surface* SDL_GetVideoSurface(void);
const SDL_VideoInfo* SDL_GetVideoInfo(void);
int SDL_VideoModeOK(int width, int height, int bpp, Uint32 flags);
SDL_Rect** SDL_ListModes(SDL_PixelFormat* format, Uint32 flags);
char* SDL_VideoDriverName(char* namebuf, int maxlen);
int SDL_Flip(SDL_Surface* screen);
void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
void SDL_UpdateRects(SDL_Surface* screen, int numrects, SDL_Rect* rects);
int SDL_SetColors(SDL_Surface* surface, SDL_Color* colors, int firstcolor, int ncolors);
int SDL_SetPalette(SDL_Surface* surface, int flags, SDL_Color* colors, int firstcolor, int ncolors);
Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b);
Uint32 SDL_MapRGBA(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b);
void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b, Uint8* a);
SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 Rmask, Uint32 Gmask,
                                  Uint32 Bmask, Uint32 Amask);
SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch, Uint32 Rmask,
                                      Uint32 Gmask, Uint32 Bmask, Uint32 Amask);
#define SDL_AllocSurface SDL_CreateRGBSurface
void SDL_FreeSurface(SDL_Surface* surface);
int SDL_LockSurface(SDL_Surface* surface);
void SDL_UnlockSurface(SDL_Surface* surface);
SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc);
// The stream is made inside the call and has no other owner, so the 1 asks the loader to close it.
#define SDL_LoadBMP(file) SDL_LoadBMP_RW(SDL_RWFromFile(file, "rb"), 1)
int SDL_SaveBMP_RW(SDL_Surface* surface, SDL_RWops* dst, int freedst);
#define SDL_SaveBMP(surface, file) SDL_SaveBMP_RW(surface, SDL_RWFromFile(file, "wb"), 1)
int SDL_SetColorKey(SDL_Surface* surface, Uint32 flag, Uint32 key);
int SDL_SetAlpha(SDL_Surface* surface, Uint32 flag, Uint8 alpha);
SDL_bool SDL_SetClipRect(SDL_Surface* surface, const SDL_Rect* rect);
void SDL_GetClipRect(SDL_Surface* surface, SDL_Rect* rect);
SDL_Surface* SDL_ConvertSurface(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags);
int SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect);
int SDL_LowerBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect);
#define SDL_BlitSurface SDL_UpperBlit
int SDL_FillRect(SDL_Surface* dst, SDL_Rect* dstrect, Uint32 color);
SDL_Surface* SDL_DisplayFormat(SDL_Surface* surface);
SDL_Surface* SDL_DisplayFormatAlpha(SDL_Surface* surface);

typedef enum { SDL_GRAB_QUERY = -1, SDL_GRAB_OFF = 0, SDL_GRAB_ON = 1 } SDL_GrabMode;
void SDL_WM_SetCaption(const char* title, const char* icon);
void SDL_WM_GetCaption(char** title, char** icon);
void SDL_WM_SetIcon(SDL_Surface* icon, Uint8* mask);
int SDL_WM_IconifyWindow(void);
int SDL_WM_ToggleFullScreen(SDL_Surface* surface);
SDL_GrabMode SDL_WM_GrabInput(SDL_GrabMode mode);
int SDL_ShowCursor(int toggle);
// Passed to a call that sets a state in order to read it only; being negative, it cannot be taken
// for 0 or 1.
#define SDL_QUERY -1
#define SDL_IGNORE 0
#define SDL_DISABLE 0
#define SDL_ENABLE 1

// OpenGL over the host's EGL.
typedef enum {
  SDL_GL_RED_SIZE,
  SDL_GL_GREEN_SIZE,
  SDL_GL_BLUE_SIZE,
  SDL_GL_ALPHA_SIZE,
  SDL_GL_BUFFER_SIZE,
  SDL_GL_DOUBLEBUFFER,
  SDL_GL_DEPTH_SIZE,
  // The last attribute that gl.c can look up in the EGL configuration: its table of EGL names ends
  // here, and later ones report the value asked for.
  SDL_GL_STENCIL_SIZE,
  SDL_GL_ACCUM_RED_SIZE,
  SDL_GL_ACCUM_GREEN_SIZE,
  SDL_GL_ACCUM_BLUE_SIZE,
  SDL_GL_ACCUM_ALPHA_SIZE,
  SDL_GL_STEREO,
  SDL_GL_MULTISAMPLEBUFFERS,
  SDL_GL_MULTISAMPLESAMPLES,
  SDL_GL_ACCELERATED_VISUAL,
  SDL_GL_SWAP_CONTROL,
  // webOS's SDL: which OpenGL ES the context is (1 or 2).
  SDL_GL_CONTEXT_MAJOR_VERSION,
  // Must stay last: gl.c sizes its attribute table and checks the range by it.
  SDL_GL_CONTEXT_MINOR_VERSION
} SDL_GLattr;

int SDL_GL_LoadLibrary(const char* path);
void* SDL_GL_GetProcAddress(const char* proc);
int SDL_GL_SetAttribute(SDL_GLattr attr, int value);
int SDL_GL_GetAttribute(SDL_GLattr attr, int* value);
void SDL_GL_SwapBuffers(void);

// --- Keys -----------------------------------------------------------------
#include "SDL_keysym.h"

typedef struct SDL_keysym {
  Uint8 scancode;
  SDLKey sym;
  SDLMod mod;
  // Stays 0 unless SDL_EnableUNICODE is on and the host delivers a character for the press.
  Uint16 unicode;
} SDL_keysym;
#define SDL_ALL_HOTKEYS 0xFFFFFFFF

int SDL_EnableUNICODE(int enable);
// With these two, a key held from tick 0 repeats from about 500 and then about every 30, or later
// if the program pumps less often.
#define SDL_DEFAULT_REPEAT_DELAY 500
#define SDL_DEFAULT_REPEAT_INTERVAL 30
int SDL_EnableKeyRepeat(int delay, int interval);
void SDL_GetKeyRepeat(int* delay, int* interval);
Uint8* SDL_GetKeyState(int* numkeys);
SDLMod SDL_GetModState(void);
void SDL_SetModState(SDLMod modstate);
char* SDL_GetKeyName(SDLKey key);

// --- Mouse ----------------------------------------------------------------
#define SDL_BUTTON(x) (1 << ((x) - 1))
#define SDL_BUTTON_LEFT 1
#define SDL_BUTTON_MIDDLE 2
#define SDL_BUTTON_RIGHT 3
#define SDL_BUTTON_WHEELUP 4
#define SDL_BUTTON_WHEELDOWN 5
// The button numbers count from 1 and the masks are bits: left 1, middle 2 and right 3 give 0x01,
// 0x02 and 0x04.
#define SDL_BUTTON_LMASK SDL_BUTTON(SDL_BUTTON_LEFT)
#define SDL_BUTTON_MMASK SDL_BUTTON(SDL_BUTTON_MIDDLE)
#define SDL_BUTTON_RMASK SDL_BUTTON(SDL_BUTTON_RIGHT)
Uint8 SDL_GetMouseState(int* x, int* y);
Uint8 SDL_GetRelativeMouseState(int* x, int* y);
void SDL_WarpMouse(Uint16 x, Uint16 y);

// --- Active state ---------------------------------------------------------
#define SDL_APPMOUSEFOCUS 0x01
#define SDL_APPINPUTFOCUS 0x02
#define SDL_APPACTIVE 0x04
// A combination of the bits above: 0x07 in normal running, 0x01 after the host's pause callback.
Uint8 SDL_GetAppState(void);

// --- Joystick: the accelerometer, where the device has one ---------------
typedef struct _SDL_Joystick SDL_Joystick;
int SDL_NumJoysticks(void);
const char* SDL_JoystickName(int device_index);
SDL_Joystick* SDL_JoystickOpen(int device_index);
int SDL_JoystickOpened(int device_index);
int SDL_JoystickIndex(SDL_Joystick* joystick);
int SDL_JoystickNumAxes(SDL_Joystick* joystick);
int SDL_JoystickNumBalls(SDL_Joystick* joystick);
int SDL_JoystickNumHats(SDL_Joystick* joystick);
int SDL_JoystickNumButtons(SDL_Joystick* joystick);
void SDL_JoystickUpdate(void);
int SDL_JoystickEventState(int state);
Sint16 SDL_JoystickGetAxis(SDL_Joystick* joystick, int axis);
Uint8 SDL_JoystickGetHat(SDL_Joystick* joystick, int hat);
Uint8 SDL_JoystickGetButton(SDL_Joystick* joystick, int button);
void SDL_JoystickClose(SDL_Joystick* joystick);
// Hat positions, a bit for each direction; the diagonals are their sums.
#define SDL_HAT_CENTERED 0x00
#define SDL_HAT_UP 0x01
#define SDL_HAT_RIGHT 0x02
#define SDL_HAT_DOWN 0x04
#define SDL_HAT_LEFT 0x08
// With right 0x02 and up 0x01 this is 0x03; test a direction with & so that a diagonal counts for
// both.
#define SDL_HAT_RIGHTUP (SDL_HAT_RIGHT | SDL_HAT_UP)
#define SDL_HAT_RIGHTDOWN (SDL_HAT_RIGHT | SDL_HAT_DOWN)
#define SDL_HAT_LEFTUP (SDL_HAT_LEFT | SDL_HAT_UP)
#define SDL_HAT_LEFTDOWN (SDL_HAT_LEFT | SDL_HAT_DOWN)

// --- Events ---------------------------------------------------------------
typedef enum {
  // The values are both indices into the ignore table and bit positions in 32-bit masks, so they
  // must stay below 32.
  SDL_NOEVENT = 0,
  SDL_ACTIVEEVENT,
  SDL_KEYDOWN,
  SDL_KEYUP,
  SDL_MOUSEMOTION,
  SDL_MOUSEBUTTONDOWN,
  SDL_MOUSEBUTTONUP,
  SDL_JOYAXISMOTION,
  SDL_JOYBALLMOTION,
  SDL_JOYHATMOTION,
  SDL_JOYBUTTONDOWN,
  SDL_JOYBUTTONUP,
  SDL_QUIT,
  SDL_SYSWMEVENT,
  SDL_EVENT_RESERVEDA,
  SDL_EVENT_RESERVEDB,
  SDL_VIDEORESIZE,
  SDL_VIDEOEXPOSE,
  SDL_EVENT_RESERVED2,
  SDL_EVENT_RESERVED3,
  SDL_EVENT_RESERVED4,
  SDL_EVENT_RESERVED5,
  SDL_EVENT_RESERVED6,
  SDL_EVENT_RESERVED7,
  SDL_USEREVENT = 24,
  SDL_NUMEVENTS = 32
} SDL_EventType;

// SDL_QUIT is 12 and gives 0x1000. The 1 is unsigned so that type 31 can use the top bit.
#define SDL_EVENTMASK(X) (1u << (X))
#define SDL_ACTIVEEVENTMASK SDL_EVENTMASK(SDL_ACTIVEEVENT)
#define SDL_KEYDOWNMASK SDL_EVENTMASK(SDL_KEYDOWN)
#define SDL_KEYUPMASK SDL_EVENTMASK(SDL_KEYUP)
#define SDL_KEYEVENTMASK (SDL_KEYDOWNMASK | SDL_KEYUPMASK)
#define SDL_MOUSEMOTIONMASK SDL_EVENTMASK(SDL_MOUSEMOTION)
#define SDL_MOUSEBUTTONDOWNMASK SDL_EVENTMASK(SDL_MOUSEBUTTONDOWN)
#define SDL_MOUSEBUTTONUPMASK SDL_EVENTMASK(SDL_MOUSEBUTTONUP)
#define SDL_MOUSEEVENTMASK (SDL_MOUSEMOTIONMASK | SDL_MOUSEBUTTONDOWNMASK | SDL_MOUSEBUTTONUPMASK)
#define SDL_JOYEVENTMASK (SDL_EVENTMASK(SDL_JOYAXISMOTION) | SDL_EVENTMASK(SDL_JOYBALLMOTION) | \
                          SDL_EVENTMASK(SDL_JOYHATMOTION) | SDL_EVENTMASK(SDL_JOYBUTTONDOWN) | \
                          SDL_EVENTMASK(SDL_JOYBUTTONUP))
#define SDL_VIDEORESIZEMASK SDL_EVENTMASK(SDL_VIDEORESIZE)
#define SDL_VIDEOEXPOSEMASK SDL_EVENTMASK(SDL_VIDEOEXPOSE)
#define SDL_QUITMASK SDL_EVENTMASK(SDL_QUIT)
#define SDL_SYSWMEVENTMASK SDL_EVENTMASK(SDL_SYSWMEVENT)
#define SDL_ALLEVENTS 0xFFFFFFFFu

// Like the other event structures it begins with type, which lets the type be read through
// SDL_Event before the member that applies is known.
typedef struct SDL_ActiveEvent {
  Uint8 type;
  Uint8 gain;
  Uint8 state;
} SDL_ActiveEvent;
typedef struct SDL_KeyboardEvent {
  Uint8 type;
  Uint8 which;
  Uint8 state;
  SDL_keysym keysym;
} SDL_KeyboardEvent;
typedef struct SDL_MouseMotionEvent {
  Uint8 type;
  Uint8 which;
  // The buttons held during the motion, as SDL_BUTTON bits; in SDL_MouseButtonEvent, state is
  // SDL_PRESSED or SDL_RELEASED instead.
  Uint8 state;
  Uint16 x, y;
  Sint16 xrel, yrel;
} SDL_MouseMotionEvent;
typedef struct SDL_MouseButtonEvent {
  Uint8 type;
  Uint8 which;
  Uint8 button;
  Uint8 state;
  Uint16 x, y;
} SDL_MouseButtonEvent;
typedef struct SDL_JoyAxisEvent {
  Uint8 type, which, axis;
  Sint16 value;
} SDL_JoyAxisEvent;
typedef struct SDL_JoyBallEvent {
  Uint8 type, which, ball;
  Sint16 xrel, yrel;
} SDL_JoyBallEvent;
typedef struct SDL_JoyHatEvent {
  Uint8 type, which, hat, value;
} SDL_JoyHatEvent;
typedef struct SDL_JoyButtonEvent {
  Uint8 type, which, button, state;
} SDL_JoyButtonEvent;
typedef struct SDL_ResizeEvent {
  Uint8 type;
  int w, h;
} SDL_ResizeEvent;
typedef struct SDL_ExposeEvent {
  Uint8 type;
} SDL_ExposeEvent;
typedef struct SDL_QuitEvent {
  Uint8 type;
} SDL_QuitEvent;
typedef struct SDL_UserEvent {
  Uint8 type;
  int code;
  // The queue copies the pointer, not what it points to, so the data must live until the event has
  // been read.
  void* data1;
  void* data2;
} SDL_UserEvent;
typedef struct SDL_SysWMEvent {
  Uint8 type;
  struct SDL_SysWMmsg* msg;
} SDL_SysWMEvent;

// One block large enough for any event; the queue copies it whole. Read type first, then only the
// member that matches it.
typedef union SDL_Event {
  Uint8 type;
  SDL_ActiveEvent active;
  SDL_KeyboardEvent key;
  SDL_MouseMotionEvent motion;
  SDL_MouseButtonEvent button;
  SDL_JoyAxisEvent jaxis;
  SDL_JoyBallEvent jball;
  SDL_JoyHatEvent jhat;
  SDL_JoyButtonEvent jbutton;
  SDL_ResizeEvent resize;
  SDL_ExposeEvent expose;
  SDL_QuitEvent quit;
  SDL_UserEvent user;
  SDL_SysWMEvent syswm;
} SDL_Event;

#define SDL_RELEASED 0
#define SDL_PRESSED 1

typedef enum { SDL_ADDEVENT, SDL_PEEKEVENT, SDL_GETEVENT } SDL_eventaction;
void SDL_PumpEvents(void);
int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 mask);
int SDL_PollEvent(SDL_Event* event);
int SDL_WaitEvent(SDL_Event* event);
int SDL_PushEvent(SDL_Event* event);
// Returns 0 to drop the event. It is called as the program pumps, before a host-made event is
// queued.
typedef int (*SDL_EventFilter)(const SDL_Event* event);
void SDL_SetEventFilter(SDL_EventFilter filter);
SDL_EventFilter SDL_GetEventFilter(void);
Uint8 SDL_EventState(Uint8 type, int state);
// Counts the waiting quit events after a pump and leaves them queued, so the value can exceed 1
// and stays nonzero until they are read.
#define SDL_QuitRequested() (SDL_PumpEvents(), SDL_PeepEvents(NULL, 0, SDL_PEEKEVENT, SDL_QUITMASK))

// --- Time -----------------------------------------------------------------
#define SDL_TIMESLICE 10
#define TIMER_RESOLUTION 10
Uint32 SDL_GetTicks(void);
void SDL_Delay(Uint32 ms);
typedef Uint32 (*SDL_TimerCallback)(Uint32 interval);
int SDL_SetTimer(Uint32 interval, SDL_TimerCallback callback);
typedef Uint32 (*SDL_NewTimerCallback)(Uint32 interval, void* param);
typedef struct _SDL_TimerID* SDL_TimerID;
SDL_TimerID SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param);
SDL_bool SDL_RemoveTimer(SDL_TimerID t);

// --- Audio ----------------------------------------------------------------
#define AUDIO_U8 0x0008
// In these codes the low byte is the sample size in bits, 0x8000 marks signed samples and 0x1000
// big-endian ones: 0x9010 is signed, 16 bits, big-endian.
#define AUDIO_S8 0x8008
#define AUDIO_U16LSB 0x0010
#define AUDIO_S16LSB 0x8010
#define AUDIO_U16MSB 0x1010
#define AUDIO_S16MSB 0x9010
#define AUDIO_U16 AUDIO_U16LSB
#define AUDIO_S16 AUDIO_S16LSB
// The host's own order, which has to agree with SDL_BYTEORDER.
#define AUDIO_U16SYS AUDIO_U16LSB
#define AUDIO_S16SYS AUDIO_S16LSB
#define SDL_MIX_MAXVOLUME 128

// samples counts frames and size counts bytes: 1024 samples of 16-bit stereo are 1024 * 2 * 2 =
// 4096 bytes. The callback's len is in bytes too.
typedef struct SDL_AudioSpec {
  int freq;
  Uint16 format;
  Uint8 channels;
  Uint8 silence;
  Uint16 samples;
  Uint16 padding;
  Uint32 size;
  void (*callback)(void* userdata, Uint8* stream, int len);
  void* userdata;
} SDL_AudioSpec;

typedef enum { SDL_AUDIO_STOPPED = 0, SDL_AUDIO_PLAYING, SDL_AUDIO_PAUSED } SDL_audiostatus;
int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained);
SDL_audiostatus SDL_GetAudioStatus(void);
void SDL_PauseAudio(int pause_on);
void SDL_LockAudio(void);
void SDL_UnlockAudio(void);
void SDL_CloseAudio(void);
void SDL_MixAudio(Uint8* dst, const Uint8* src, Uint32 len, int volume);
SDL_AudioSpec* SDL_LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** audio_buf, Uint32* audio_len);
#define SDL_LoadWAV(file, spec, audio_buf, audio_len) \
  SDL_LoadWAV_RW(SDL_RWFromFile(file, "rb"), 1, spec, audio_buf, audio_len)
void SDL_FreeWAV(Uint8* audio_buf);
char* SDL_AudioDriverName(char* namebuf, int maxlen);

// Conversion between the formats above, mono and stereo, and rates a power
// of two apart.
typedef struct SDL_AudioCVT {
  int needed;
  Uint16 src_format;
  Uint16 dst_format;
  double rate_incr;
  Uint8* buf;
  int len;
  int len_cvt;
  // buf must have room for len * len_mult bytes, as the conversion happens in place: 1000 bytes
  // with len_mult 4 need 4000.
  int len_mult;
  double len_ratio;
  void (*filters[10])(struct SDL_AudioCVT* cvt, Uint16 format);
  int filter_index;
} SDL_AudioCVT;
// Fills in cvt for SDL_ConvertAudio, so it comes first. 11025 to 44100 is a factor of 4 and fits
// the rule above; 22050 to 48000 does not.
int SDL_BuildAudioCVT(SDL_AudioCVT* cvt, Uint16 src_format, Uint8 src_channels, int src_rate, Uint16 dst_format,
                      Uint8 dst_channels, int dst_rate);
int SDL_ConvertAudio(SDL_AudioCVT* cvt);

// --- Threads: modules run on one fibre -----------------------------------
typedef struct SDL_Thread SDL_Thread;
SDL_Thread* SDL_CreateThread(int (*fn)(void*), void* data);
void SDL_WaitThread(SDL_Thread* thread, int* status);
void SDL_KillThread(SDL_Thread* thread);
Uint32 SDL_ThreadID(void);
typedef struct SDL_mutex SDL_mutex;
SDL_mutex* SDL_CreateMutex(void);
int SDL_mutexP(SDL_mutex* mutex);
int SDL_mutexV(SDL_mutex* mutex);
void SDL_DestroyMutex(SDL_mutex* mutex);
#define SDL_LockMutex(m) SDL_mutexP(m)
#define SDL_UnlockMutex(m) SDL_mutexV(m)
// Positive, so a timed-out wait can be told from success, 0, and from failure, -1.
#define SDL_MUTEX_TIMEDOUT 1
// All 32 bits set, 0xFFFFFFFF, which stands for waiting without a limit.
#define SDL_MUTEX_MAXWAIT (~(Uint32)0)
// Semaphores and condition variables: posted or signalled by SDL timers
// (inside the program's yields) or the audio callback, and waited for by
// yielding; a wait that nothing could end fails instead of hanging.
typedef struct SDL_semaphore SDL_sem;
SDL_sem* SDL_CreateSemaphore(Uint32 initial_value);
void SDL_DestroySemaphore(SDL_sem* sem);
int SDL_SemWait(SDL_sem* sem);
int SDL_SemTryWait(SDL_sem* sem);
int SDL_SemWaitTimeout(SDL_sem* sem, Uint32 ms);
int SDL_SemPost(SDL_sem* sem);
Uint32 SDL_SemValue(SDL_sem* sem);
typedef struct SDL_cond SDL_cond;
SDL_cond* SDL_CreateCond(void);
void SDL_DestroyCond(SDL_cond* cond);
int SDL_CondSignal(SDL_cond* cond);
int SDL_CondBroadcast(SDL_cond* cond);
int SDL_CondWait(SDL_cond* cond, SDL_mutex* mutex);
int SDL_CondWaitTimeout(SDL_cond* cond, SDL_mutex* mutex, Uint32 ms);

#ifdef __cplusplus
}
#endif

#endif
