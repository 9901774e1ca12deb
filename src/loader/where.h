// Where in the running module an address lies, and the chain of the
// module's calls that led there, for the reports made while an application
// fails (a crash, a loop that never yields, a damaged heap block).
//
// Everything here may run inside a signal handler: no allocation, no locks,
// no stdio, and reads of module memory only inside the running module's code
// block and the application's stack block ("Stack"), each bounded by the
// block's accessible pages.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct HeapCheckSites;
struct ModuleDescriptor;

// "RQFN": the table of function names the SDK's packer writes as trailing
// block 1: count, then per function its image offset (bit 0 set for Thumb
// code), its size and its NUL-terminated name.
constexpr uint32_t FUNCTION_NAMES_MAGIC = 0x4E465152;

// True when `block` is a complete, well-formed function-name table: every
// later lookup stays inside its `size` bytes.
bool functionNamesValid(const uint8_t* block, uint32_t size);

// The function holding image offset `offset` in a valid table: its name and
// its start offset (Thumb bit cleared). Null when none holds it.
const char* functionNameAt(const uint8_t* block, uint32_t size, uint32_t offset, uint32_t* start,
                           uint32_t* length = nullptr);

// A call instruction's target, decoded from the words just before a return
// address. Direct calls give their target; calls through a register give
// none; anything else is no call at all.
enum CallKind { CALL_NONE, CALL_DIRECT, CALL_INDIRECT };
// ARM state: `instruction` is the word at returnAddress - 4.
CallKind armCallBefore(uint32_t instruction, uint32_t returnAddress, uint32_t* target);
// Thumb state: `first` and `second` are the halfwords at returnAddress - 4
// and - 2 (the 32-bit BL / BLX, or a 16-bit BLX register in `second`);
// `returnAddress` without its Thumb bit. A direct target keeps bit 0 set
// when it is Thumb code.
CallKind thumbCallBefore(uint16_t first, uint16_t second, uint32_t returnAddress, uint32_t* target);

constexpr int WHERE_MAX_CALLERS = 12;

// The module's frames at one moment: the instruction it was at, then the
// return addresses of its calls, outermost last. Runs of one return address
// (a recursion) are kept once with their count.
struct WhereChain {
  uintptr_t location;  // 0: the thread was nowhere in the module
  bool hostCall;       // `location` is the module's call into the host in progress
  int callers;
  uintptr_t caller[WHERE_MAX_CALLERS];
  int repeats[WHERE_MAX_CALLERS];
};

// Walks the running module's frames from a thread's registers. When `pc` is
// not in the module's code, the walk starts from the module's call into the
// host that is in progress (found on the application stack from `sp`, or
// from the position the stack switch recorded). `maxCallers` limits the walk.
void moduleWhereWalk(uintptr_t pc, uintptr_t lr, uintptr_t sp, int maxCallers, WhereChain* chain);

// The same from a signal handler's context argument.
void moduleWhereFromContext(const void* context, WhereChain* chain);

// "game.ruq+0x1c4 (main+0x1c)", "game.ruq+0x1c4" when the module carries no
// names, "game.ruq+0x1c4 (in no function)": appended at *used.
void moduleLocationAppend(char* buffer, size_t size, size_t* used, uintptr_t address);

// The report's lines, each ending in a newline:
//   "In the module: game.ruq+0x1c4 (explode+0x18)"
//   "  called from game.ruq+0x210 (main+0x24)" (", 29 times" for a recursion)
// Nothing when the chain has no location.
void moduleWhereLinesAppend(char* buffer, size_t size, size_t* used, const WhereChain& chain);

// Crash reports: records the faulting thread's registers from the handler's
// context, then appends the report's lines to the report text (whose length
// is at most size - 1). When the text is full, whole lines of its backtrace
// part are dropped from its end to make room: the lines naming the module's
// code matter more than the host's own frames.
void crashWhereRecord(const void* context);
void crashWhereAppend(char* message, size_t size);

// The heap check mode's allocation sites: the module's call into the host
// and its callers.
extern const HeapCheckSites moduleHeapSites;
