#include "loader/where.h"

#include <string.h>
#include <ucontext.h>

#include "core/app_calls.h"
#include "core/fibre.h"
#include "loader/module.h"
#include "loader/run_queue.h"
#include "memory/heap_check.h"
#include "memory/memory.h"

namespace {

constexpr uintptr_t GUARD_PAGE_SIZE = 4096;
// The most stack words one walk reads: a quarter of a megabyte of stack.
constexpr uintptr_t MAX_SCAN_WORDS = 65536;

uint32_t readWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int32_t signExtend(uint32_t value, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  return int32_t((value ^ sign) - sign);
}

// The running module's blocks, as far as a walk may read them.
struct ModuleView {
  const ModuleDescriptor* module;
  uintptr_t codeStart, codeEnd;
  uintptr_t importStart, importEnd;
};

bool viewOf(ModuleView* view) {
  const ModuleDescriptor* module = loader.current;
  if (!module || !module->image) return false;
  view->module = module;
  view->codeStart = uintptr_t(module->image);
  view->codeEnd = view->codeStart + (module->codeSize ? module->codeSize : module->header.imageSize);
  view->importStart = uintptr_t(module->importEntries);
  view->importEnd = view->importStart + module->importAreaSize;
  return true;
}

bool inCode(const ModuleView& view, uintptr_t address) {
  return address >= view.codeStart && address < view.codeEnd;
}

// The start of the function holding `address`, when the module names it.
bool functionStart(const ModuleView& view, uintptr_t address, uintptr_t* start) {
  const ModuleDescriptor* module = view.module;
  if (!module->functionNames || !inCode(view, address)) return false;
  uint32_t offset = 0;
  if (!functionNameAt(module->functionNames, module->functionNamesSize, uint32_t(address - view.codeStart), &offset))
    return false;
  *start = view.codeStart + offset;
  return true;
}

// True when the function starting at `target` (bit 0: Thumb) ends in a
// branch to `expected`: a tail call, which leaves no frame of its own, so
// that its caller's call names it rather than the function it went on to.
bool tailCallsTo(const ModuleView& view, uintptr_t target, uintptr_t expected) {
  const ModuleDescriptor* module = view.module;
  const uintptr_t start = target & ~uintptr_t(1);
  if (!module->functionNames || !inCode(view, start)) return false;
  uint32_t functionStart = 0, functionSize = 0;
  if (!functionNameAt(module->functionNames, module->functionNamesSize, uint32_t(start - view.codeStart),
                      &functionStart, &functionSize) ||
      view.codeStart + functionStart != start)
    return false;
  uintptr_t end = start + (functionSize < 4096 ? functionSize : 4096);
  if (end > view.codeEnd) end = view.codeEnd;
  const auto* code = reinterpret_cast<const uint8_t*>(start);
  if (!(target & 1)) {
    // B: cond 1010 imm24, to the branch's address + 8 + imm24:00.
    for (uintptr_t at = start; at + 4 <= end; at += 4) {
      const uint32_t word = readWord(code + (at - start));
      if ((word >> 28) != 0xF && (word & 0x0F000000u) == 0x0A000000u &&
          at + 8 + uintptr_t(int64_t(signExtend(word & 0x00FFFFFFu, 24)) * 4) == expected)
        return true;
    }
    return false;
  }
  for (uintptr_t at = start; at + 2 <= end; at += 2) {
    const uint16_t first = uint16_t(code[at - start] | code[at - start + 1] << 8);
    // B (T2): 11100 imm11, to the branch's address + 4 + imm11:0.
    if ((first & 0xF800u) == 0xE000u && (at + 4 + uintptr_t(int64_t(signExtend((first & 0x7FFu) << 1, 12)))) == expected)
      return true;
    // B.W (T4): BL's encoding with bit 14 of the second half clear.
    if (at + 4 <= end && (first & 0xF800u) == 0xF000u) {
      const uint16_t second = uint16_t(code[at - start + 2] | code[at - start + 3] << 8);
      uint32_t destination = 0;
      if ((second & 0xD000u) == 0x9000u &&
          thumbCallBefore(first, uint16_t(second | 0x4000u), uint32_t(at + 4), &destination) == CALL_DIRECT &&
          uintptr_t(destination & ~1u) == expected)
        return true;
    }
  }
  return false;
}

// The call that a stack word would return from, when it is a return address
// into the module's code (bit 0 set: Thumb code).
CallKind callOf(const ModuleView& view, uintptr_t word, uintptr_t* target) {
  const uintptr_t address = word & ~uintptr_t(1);
  if (address < view.codeStart + 4 || address > view.codeEnd) return CALL_NONE;
  const auto* before = reinterpret_cast<const uint8_t*>(address - 4);
  uint32_t decoded = 0;
  CallKind kind;
  if (word & 1) {
    kind = thumbCallBefore(uint16_t(before[0] | before[1] << 8), uint16_t(before[2] | before[3] << 8),
                           uint32_t(address), &decoded);
  } else {
    if (address & 3) return CALL_NONE;
    kind = armCallBefore(readWord(before), uint32_t(address), &decoded);
  }
  // Addresses are 32-bit on the target, where a decoded target is exact.
  *target = uintptr_t(decoded);
  return kind;
}

// The accessible words of the application stack block holding `sp`.
bool stackRange(uintptr_t sp, uintptr_t* from, uintptr_t* to) {
  const GuardedBlock* block = guardedBlockFind(reinterpret_cast<const void*>(sp));
  if (!block || strcmp(block->tag, "Stack") != 0 || block->totalSize < 3 * GUARD_PAGE_SIZE) return false;
  const uintptr_t low = block->base + GUARD_PAGE_SIZE;
  const uintptr_t high = block->base + block->totalSize - GUARD_PAGE_SIZE;
  uintptr_t start = sp < low ? low : (sp + 3) & ~uintptr_t(3);
  if (start >= high) return false;
  if ((high - start) / 4 > MAX_SCAN_WORDS) return false;
  *from = start;
  *to = high;
  return true;
}

// The application stack position of the host call in progress, when the
// thread runs on the host stack: a full call records it in the stack-switch
// state; a short call leaves it in the top word of the host stack.
bool hostCallStack(uintptr_t sp, uintptr_t* from, uintptr_t* to) {
  const StackSwitchState& state = fibreTable.stackSwitch;
  if (state.hostRunning && state.appStack) return stackRange(state.appStack, from, to);
  const uintptr_t host = state.hostStack;
  if (!host || sp >= host || host - sp > MAX_SCAN_WORDS * 4) return false;
  // Between sp and the position lie only the host's own live frames.
  const uintptr_t position = *reinterpret_cast<const uint32_t*>(host - 4);
  return stackRange(position, from, to);
}

void addCaller(WhereChain* chain, uintptr_t address, int maxCallers, bool* full) {
  if (chain->callers > 0 && chain->caller[chain->callers - 1] == address) {
    chain->repeats[chain->callers - 1]++;
    return;
  }
  if (chain->callers >= maxCallers || chain->callers >= WHERE_MAX_CALLERS) {
    *full = true;
    return;
  }
  chain->caller[chain->callers] = address;
  chain->repeats[chain->callers] = 1;
  chain->callers++;
}

void appendText(char* buffer, size_t size, size_t* used, const char* text) {
  if (size == 0) return;
  while (*text && *used + 1 < size) buffer[(*used)++] = *text++;
  buffer[*used] = 0;
}

void appendHex(char* buffer, size_t size, size_t* used, uintptr_t value) {
  char digits[2 + 2 * sizeof value + 1];
  int length = 0;
  char reversed[2 * sizeof value];
  do {
    reversed[length++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  digits[0] = '0';
  digits[1] = 'x';
  for (int i = 0; i < length; i++) digits[2 + i] = reversed[length - 1 - i];
  digits[2 + length] = 0;
  appendText(buffer, size, used, digits);
}

void appendDecimal(char* buffer, size_t size, size_t* used, int value) {
  char reversed[12];
  char digits[12];
  int length = 0;
  unsigned magnitude = value < 0 ? 0u : unsigned(value);
  do {
    reversed[length++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  for (int i = 0; i < length; i++) digits[i] = reversed[length - 1 - i];
  digits[length] = 0;
  appendText(buffer, size, used, digits);
}

WhereChain crashChain;

}  // namespace

bool functionNamesValid(const uint8_t* block, uint32_t size) {
  if (!block || size < 8 || readWord(block) != FUNCTION_NAMES_MAGIC) return false;
  const uint32_t count = readWord(block + 4);
  uint32_t at = 8;
  for (uint32_t i = 0; i < count; i++) {
    if (size - at < 9) return false;
    at += 8;
    while (at < size && block[at]) at++;
    if (at == size) return false;
    at++;
  }
  return true;
}

const char* functionNameAt(const uint8_t* block, uint32_t size, uint32_t offset, uint32_t* start,
                           uint32_t* length) {
  const uint32_t count = readWord(block + 4);
  uint32_t at = 8;
  for (uint32_t i = 0; i < count && size - at >= 9; i++) {
    const uint32_t functionStart = readWord(block + at) & ~1u;
    const uint32_t functionSize = readWord(block + at + 4);
    const char* name = reinterpret_cast<const char*>(block + at + 8);
    at += 8;
    while (at < size && block[at]) at++;
    at++;
    if (offset >= functionStart && offset - functionStart < functionSize) {
      *start = functionStart;
      if (length) *length = functionSize;
      return name;
    }
  }
  return nullptr;
}

CallKind armCallBefore(uint32_t instruction, uint32_t returnAddress, uint32_t* target) {
  const uint32_t condition = instruction >> 28;
  // BLX immediate: 1111 101H imm24; to Thumb code at PC + imm24:H:0, where
  // PC is the call's address + 8 (= return address + 4).
  if ((instruction & 0xFE000000u) == 0xFA000000u) {
    const int32_t offset = signExtend(instruction & 0x00FFFFFFu, 24) * 4 + int32_t((instruction >> 23) & 2);
    *target = (returnAddress + 4 + uint32_t(offset)) | 1u;
    return CALL_DIRECT;
  }
  // BL: cond 1011 imm24; to PC + imm24:00.
  if (condition != 0xF && (instruction & 0x0F000000u) == 0x0B000000u) {
    *target = returnAddress + 4 + uint32_t(signExtend(instruction & 0x00FFFFFFu, 24) * 4);
    return CALL_DIRECT;
  }
  // BLX register: cond 0001 0010 1111 1111 1111 0011 Rm.
  if (condition != 0xF && (instruction & 0x0FFFFFF0u) == 0x012FFF30u) return CALL_INDIRECT;
  return CALL_NONE;
}

CallKind thumbCallBefore(uint16_t first, uint16_t second, uint32_t returnAddress, uint32_t* target) {
  // BL (T1): 11110 S imm10 | 11 J1 1 J2 imm11, to PC + S:I1:I2:imm10:imm11:0
  // with I = NOT(J XOR S) and PC = the return address. BLX (T2) is the same
  // with bit 12 of the second half clear and bit 0 zero, to Align(PC, 4) and
  // ARM code. (ARMv6's BL pairs are these with J1 = J2 = 1.)
  if ((first & 0xF800u) == 0xF000u && (second & 0xC000u) == 0xC000u) {
    const uint32_t s = (first >> 10) & 1;
    const uint32_t i1 = ~((second >> 13) ^ s) & 1;
    const uint32_t i2 = ~((second >> 11) ^ s) & 1;
    const uint32_t value = s << 24 | i1 << 23 | i2 << 22 | (first & 0x3FFu) << 12 | (second & 0x7FFu) << 1;
    const int32_t offset = signExtend(value, 25);
    if (second & 0x1000u) {
      *target = (returnAddress + uint32_t(offset)) | 1u;
      return CALL_DIRECT;
    }
    if (second & 1u) return CALL_NONE;  // undefined
    *target = (returnAddress & ~3u) + uint32_t(offset);
    return CALL_DIRECT;
  }
  // BLX register: 0100 0111 1 Rm 000.
  if ((second & 0xFF87u) == 0x4780u) return CALL_INDIRECT;
  return CALL_NONE;
}

void moduleWhereWalk(uintptr_t pc, uintptr_t lr, uintptr_t sp, int maxCallers, WhereChain* chain) {
  chain->location = 0;
  chain->hostCall = false;
  chain->callers = 0;
  ModuleView view;
  if (!viewOf(&view)) return;

  uintptr_t expected = 0;  // the start of the function whose caller comes next
  bool haveExpected = false;
  uintptr_t savedCopy = 0;  // the return address already taken from lr
  bool full = false;
  if (inCode(view, pc)) {
    chain->location = pc;
    haveExpected = functionStart(view, pc, &expected);
    uintptr_t target = 0;
    if (haveExpected && callOf(view, lr, &target) == CALL_DIRECT && (target & ~uintptr_t(1)) == expected) {
      // A function that has not saved lr yet (or never does) has its caller
      // only there; one that has keeps a copy on the stack, skipped below.
      addCaller(chain, lr & ~uintptr_t(1), maxCallers, &full);
      savedCopy = lr;
      haveExpected = functionStart(view, lr & ~uintptr_t(1), &expected);
    }
  } else {
    // In the host: the module's frames begin with its call into the host.
    if (!applicationRunning()) return;
    chain->hostCall = true;
  }

  uintptr_t from = 0, to = 0;
  if (!stackRange(sp, &from, &to) && !(chain->hostCall && hostCallStack(sp, &from, &to))) return;
  for (uintptr_t at = from; at + 4 <= to && !full; at += 4) {
    const uintptr_t word = *reinterpret_cast<const uint32_t*>(at);
    uintptr_t target = 0;
    const CallKind kind = callOf(view, word, &target);
    if (kind == CALL_NONE) continue;
    const uintptr_t address = word & ~uintptr_t(1);
    if (chain->location == 0) {
      const bool intoHost = kind == CALL_INDIRECT || (target >= view.importStart && target < view.importEnd);
      if (!intoHost) continue;
      chain->location = address;
    } else {
      if (!haveExpected) break;
      if (kind == CALL_DIRECT && (target & ~uintptr_t(1)) != expected && !tailCallsTo(view, target, expected))
        continue;
      if (savedCopy && word == savedCopy) {
        savedCopy = 0;
        continue;
      }
      addCaller(chain, address, maxCallers, &full);
    }
    haveExpected = functionStart(view, address, &expected);
  }
}

void moduleWhereFromContext(const void* context, WhereChain* chain) {
  chain->location = 0;
  chain->hostCall = false;
  chain->callers = 0;
  if (!context) return;
#if defined(__arm__)
  const auto* machine = static_cast<const ucontext_t*>(context);
  moduleWhereWalk(machine->uc_mcontext.arm_pc, machine->uc_mcontext.arm_lr, machine->uc_mcontext.arm_sp,
                  WHERE_MAX_CALLERS, chain);
#endif
}

void moduleLocationAppend(char* buffer, size_t size, size_t* used, uintptr_t address) {
  ModuleView view;
  if (!viewOf(&view)) return;
  appendText(buffer, size, used, fileNamePart(view.module->path));
  appendText(buffer, size, used, "+");
  appendHex(buffer, size, used, address - view.codeStart);
  const ModuleDescriptor* module = view.module;
  if (!module->functionNames) return;
  uint32_t start = 0;
  const char* name = inCode(view, address) ? functionNameAt(module->functionNames, module->functionNamesSize,
                                                            uint32_t(address - view.codeStart), &start)
                                           : nullptr;
  if (!name) {
    appendText(buffer, size, used, " (in no function)");
    return;
  }
  appendText(buffer, size, used, " (");
  appendText(buffer, size, used, name);
  appendText(buffer, size, used, "+");
  appendHex(buffer, size, used, address - view.codeStart - start);
  appendText(buffer, size, used, ")");
}

void moduleWhereLinesAppend(char* buffer, size_t size, size_t* used, const WhereChain& chain) {
  if (!chain.location) return;
  appendText(buffer, size, used, "In the module: ");
  moduleLocationAppend(buffer, size, used, chain.location);
  if (chain.hostCall) appendText(buffer, size, used, ", calling the host");
  appendText(buffer, size, used, "\n");
  for (int i = 0; i < chain.callers; i++) {
    appendText(buffer, size, used, "  called from ");
    moduleLocationAppend(buffer, size, used, chain.caller[i]);
    if (chain.repeats[i] > 1) {
      appendText(buffer, size, used, ", ");
      appendDecimal(buffer, size, used, chain.repeats[i]);
      appendText(buffer, size, used, " times");
    }
    appendText(buffer, size, used, "\n");
  }
}

namespace {

// The allocation call in progress: its call into the host, then its callers.
int captureSites(uintptr_t* sites, int count) {
  volatile int marker = 0;  // lies on the stack this code runs on
  WhereChain chain;
  moduleWhereWalk(0, 0, reinterpret_cast<uintptr_t>(&marker), count - 1, &chain);
  if (!chain.location) return 0;
  int found = 0;
  sites[found++] = chain.location;
  for (int i = 0; i < chain.callers && found < count; i++) sites[found++] = chain.caller[i];
  return found;
}

}  // namespace

const HeapCheckSites moduleHeapSites = {
    .capture = captureSites,
    .describe = moduleLocationAppend,
};

void crashWhereRecord(const void* context) { moduleWhereFromContext(context, &crashChain); }

void crashWhereAppend(char* message, size_t size) {
  if (!crashChain.location || size == 0) return;
  char lines[512];
  size_t length = 0;
  lines[0] = 0;
  moduleWhereLinesAppend(lines, sizeof lines, &length, crashChain);
  crashChain.location = 0;
  if (length == 0) return;
  // The report's text does not end in a newline; the lines follow it, the
  // last without its own.
  if (lines[length - 1] == '\n') lines[--length] = 0;
  size_t used = strlen(message);
  const char* backtrace = strstr(message, "\nBacktrace:\n");
  while (used + 1 + length > size - 1 && backtrace) {
    // Drop the backtrace's last line (or its heading, when no line is left).
    char* cut = message + used;
    while (cut > backtrace + 12 && cut[-1] == '\n') cut--;
    while (cut > backtrace + 12 && cut[-1] != '\n') cut--;
    if (cut <= backtrace + 12) cut = const_cast<char*>(backtrace);
    *cut = 0;
    used = size_t(cut - message);
    if (cut == backtrace) backtrace = nullptr;
  }
  if (used > 0 && message[used - 1] != '\n') appendText(message, size, &used, "\n");
  appendText(message, size, &used, lines);
}
