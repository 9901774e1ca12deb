// The loader's records from the internal heap (descriptors, the export
// index, symbol tables, the function array), counted so that the loader's
// tests (the Loader cases of loader_test) and module_fuzz can see that every one
// taken is given back: the internal heap is our own, out of the leak
// checker's sight.
#pragma once

#include <stddef.h>
#include <stdint.h>

void* loaderInternalAlloc(size_t size);
void loaderInternalFree(void* block);
int32_t loaderInternalLive();
