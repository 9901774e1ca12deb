// new and delete of over-aligned types, as C++17 code writes them: single
// objects, arrays, containers and the nothrow form, each checked for the
// alignment its type asks for, on a heap that hands out 8-byte blocks.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <ruq/ruq.h>

#include "ruqtest.h"

namespace {

struct alignas(16) Vector4 {
  float x, y, z, w;
};

struct alignas(64) CacheLine {
  char bytes[64];
  int id;
};

template <typename T>
bool aligned(const T* p) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

}  // namespace

int main() {
  // Many in a row, so that a heap block that happens to be aligned cannot
  // hide a missing adjustment.
  std::vector<Vector4*> vectors;
  std::vector<CacheLine*> lines;
  int misaligned = 0;
  for (int i = 0; i < 24; i++) {
    vectors.push_back(new Vector4{float(i), 0, 0, 1});
    lines.push_back(new CacheLine());
    lines.back()->id = i;
    misaligned += !aligned(vectors.back()) + !aligned(lines.back());
  }
  RUQ_CHECK_EQ(misaligned, 0);
  int damaged = 0;
  for (int i = 0; i < 24; i++) damaged += vectors[i]->x != float(i) || lines[i]->id != i;
  RUQ_CHECK_EQ(damaged, 0);
  for (Vector4* v : vectors) delete v;
  for (CacheLine* l : lines) delete l;

  CacheLine* array = new CacheLine[5];
  RUQ_CHECK(aligned(array) && aligned(&array[4]));
  delete[] array;

  std::vector<Vector4> grown;
  for (int i = 0; i < 100; i++) grown.push_back(Vector4{float(i), 1, 2, 3});
  RUQ_CHECK(aligned(grown.data()));
  RUQ_CHECK(grown[99].x == 99.0f);

  auto owned = std::make_unique<CacheLine>();
  RUQ_CHECK(aligned(owned.get()));

  CacheLine* maybe = new (std::nothrow) CacheLine;
  RUQ_CHECK(maybe && aligned(maybe));
  delete maybe;

  // More than the heap holds: bad_alloc for new, null for nothrow.
  volatile std::size_t huge = 0x200000;  // 256 MiB of 128-byte lines
  bool threw = false;
  try {
    new CacheLine[huge];
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  RUQ_CHECK(threw);
  RUQ_CHECK(new (std::nothrow) CacheLine[huge] == nullptr);
  return ruqTestExit();
}
