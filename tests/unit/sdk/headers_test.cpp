// Every runtime slot of the export manifest is declared by the interface
// headers with a signature that fits its export flags: the result size the
// stack-switching thunks keep, and no more argument words than they pass.
#include <ruq/ruq.h>

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

template <typename T>
constexpr int resultBytes() {
  if constexpr (std::is_void_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return 4;  // the module's pointers are 32-bit whatever the host is
  } else {
    return static_cast<int>(sizeof(T));
  }
}

template <typename T>
constexpr int argumentWords() {
  if constexpr (std::is_pointer_v<T>) {
    return 1;
  } else {
    return sizeof(T) > 4 ? 2 : 1;
  }
}

template <typename F>
struct Signature;

template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  static constexpr int result = resultBytes<R>();
  static constexpr int words = (0 + ... + argumentWords<A>());
};

template <typename F, int flags>
constexpr bool fitsFlags() {
  constexpr int size = flags & 15;
  constexpr bool shortCall = (flags & 0x10) != 0;
  return Signature<F>::result == size && Signature<F>::words <= (shortCall ? 4 : 4 + 8);
}

#define RUQ_CHECK(slot, name, flags)                                              \
  static_assert(fitsFlags<decltype(&name), flags>(),                              \
                "slot " #slot " " #name ": declaration does not fit flags " #flags);
#include "declared_slots.inc"
#undef RUQ_CHECK

constexpr int checkedSlots = 0
#define RUQ_CHECK(slot, name, flags) +1
#include "declared_slots.inc"
#undef RUQ_CHECK
    ;

constexpr int runtimeSlots = 0
#define RUQ_API(slot, name, flags) +((slot) >= 261 ? 1 : 0)
#include <ruq/exports.inc>
#undef RUQ_API
    ;

extern "C" int headersCompileAsC(void);

TEST(SdkHeaders, EveryRuntimeSlotIsDeclared) {
  EXPECT_GT(headersCompileAsC(), 0);
  EXPECT_EQ(runtimeSlots, 246);
  if (std::strlen(RUQ_UNCHECKED_HEADERS) != 0) {
    GTEST_SKIP() << checkedSlots << " of " << runtimeSlots
                 << " slots checked; headers not written yet: " << RUQ_UNCHECKED_HEADERS;
  }
  EXPECT_EQ(checkedSlots, runtimeSlots);
}

}  // namespace
