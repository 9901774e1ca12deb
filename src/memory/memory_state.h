// The state block of the memory manager and the Memory device, shared by the
// files of this folder only.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <ruq/memory.h>

#include "memory/heap.h"
#include "memory/memory.h"

// Once-init bit of the memory manager's state.
constexpr uint32_t ONCE_MEMORY = 2;

constexpr uint32_t INTERNAL_REGION_SIZE = 10240;

// A heap that hands out space only at its top and reclaims it from the top
// down. Block headers hold the previous last block and the request size.
struct StackHeap {
  uint8_t* regionStart;
  uint32_t regionSize;
  uint8_t* top;
  uint8_t* lastBlock;
};

struct HeapEntry {
  uint32_t size;       // configured, a multiple of 4 (read as signed)
  uint32_t flags;      // RUQ_MEMORY_NO_MSG_ON_FAIL ...
  HeapState* general;  // the guarded block of a general heap
  StackHeap* stack;    // the guarded block of a stack heap
};

struct MemoryState {
  // The memory manager.
  HeapState* internalHeap;
  pthread_mutex_t* internalMutex;
  uint8_t insufficient;
  GuardedBlock guarded[GUARDED_TABLE_SIZE];

  // The Memory device.
  HeapEntry heaps[RUQ_MEMORY_HEAPS];
  uint32_t currentHeap;
  uint8_t noMsgOnFail;
  ruqMemoryManager manager;
  uint32_t heapTotal;
};

extern MemoryState memory;

// The flags named in a "MemFlags" setting; a word that names none is shown
// as invalid and skipped.
uint32_t memoryParseFlags(const char* text, const char* setting);
