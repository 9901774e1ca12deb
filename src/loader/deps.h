// What the loader takes from the subsystems around it, one call each, so the
// loader's own code does not change when the subsystem behind a call does.
// deps.cpp says, call by call, what answers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Not the interface header itself: the export table, which includes this
// file, declares every slot function its own way.
struct ruqCompressionReadRequest;

struct ModuleDescriptor;

// The load fields of the loader state.
using LoadProgressHook = void (*)(int32_t percent);
LoadProgressHook loaderProgressHook();
void loaderSetProgressHook(LoadProgressHook hook);
void loaderSetUnderLoad(ModuleDescriptor* module);
ModuleDescriptor* loaderUnderLoad();
void loaderSetLoadAborted(bool aborted);
bool loaderLoadAborted();
void loaderSetLastImageSize(uint32_t size);
uint32_t loaderLastImageSize();

// The module file: opened as a host path for reading, read with plain reads.
void* loaderFileOpen(const char* hostPath);
int32_t loaderFileRead(void* file, void* buffer, int32_t count);
void loaderFileClose(void* file);
// A file of that name in the data folder.
bool loaderDataFileExists(const char* name);

// Decompression with automatic format detection over a read callback whose
// request is {buffer, count}; it returns the bytes delivered. The stream
// checks its own end (checksums, stated sizes) as it reaches it.
using StreamCallback = int32_t (*)(ruqCompressionReadRequest* request, void* context);
void* loaderStreamOpen(StreamCallback callback, void* context);
// 0 with `*count` bytes delivered, or 1.
int loaderStreamRead(void* stream, void* buffer, int32_t* count);
void loaderStreamClose(void* stream);
// Reads the stream to its own end: 0 when it ended cleanly with its checksum
// matching, else the stream's error code (the stream opened by
// loaderStreamOpen checks its end).
int32_t loaderStreamFinish(void* stream);

// The loader's records from the internal heap (descriptors, the export
// index, symbol tables, the function array), counted so that tests and the
// fuzzer can see that every one taken is given back: the internal heap is
// our own, out of the leak checker's sight.
void* loaderInternalAlloc(size_t size);
void loaderInternalFree(void* block);
int32_t loaderInternalLive();

// Memory: the executable block ("Code", readable, writable and executable,
// page-aligned), blocks of the process allocator, page protection.
enum PageAccess : int { PAGE_READ = 1, PAGE_WRITE = 2, PAGE_EXECUTE = 4 };
uint8_t* loaderCodeAlloc(size_t size);
void loaderCodeFree(void* block);
void* loaderSystemAlloc(size_t size);  // reports its own failure
void loaderSystemFree(void* block);
int loaderProtect(void* address, size_t length, int access);
// Bytes of all created application heaps.
int32_t loaderHeapTotal();

// Stack switching: the switching byte, the thunk for a slot's flags, and the
// dynamic entry area the loader places behind the import entries.
bool loaderStackSwitching();
uint32_t loaderThunkFor(uint8_t resultSize, bool shortCall, bool light);
// Null forgets the area (its module is going away).
void loaderDynamicAreaSet(uint8_t* area);
// Makes the instruction cache see code written at [start, end).
void loaderCacheFlush(void* start, void* end);

// Device information and yield.
int32_t loaderDeviceInt(int32_t property);
void loaderYield();
bool loaderQuitRequested();
void loaderRepaintIfAsked();

// Device properties the loader reads.
enum DeviceProperty : int32_t {
  PROPERTY_FREE_MEMORY = 6,
  PROPERTY_ARCHITECTURE = 8,
  PROPERTY_FPU = 16,
};
