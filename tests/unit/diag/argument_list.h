// Arguments chosen at run time, handed to a variadic function as real
// arguments of their own types: a generated format is called with exactly
// the int, long long, double and pointer arguments it reads, never with a
// value of some other type in their place.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct Argument {
  enum Kind : unsigned { Int = 1, LongLong = 2, Double = 4, Text = 8, Wide = 16, IntTarget = 32 };
  Kind kind;
  int integer = 0;
  long long wide = 0;
  double real = 0;
  const char* text = nullptr;
  const uint16_t* units = nullptr;
  int* target = nullptr;

  static Argument ofInt(int value) { Argument a{Int}; a.integer = value; return a; }
  static Argument ofLongLong(long long value) { Argument a{LongLong}; a.wide = value; return a; }
  static Argument ofDouble(double value) { Argument a{Double}; a.real = value; return a; }
  static Argument ofText(const char* value) { Argument a{Text}; a.text = value; return a; }
  static Argument ofWide(const uint16_t* value) { Argument a{Wide}; a.units = value; return a; }
  static Argument ofTarget(int* value) { Argument a{IntTarget}; a.target = value; return a; }
};

// Calls call(passed...) with the arguments of `list` appended one by one.
// `Kinds` is the set of kinds the list may hold and `Depth` its largest
// size: every combination becomes one instantiation, so both stay small.
template <unsigned Kinds, int Depth, typename Call, typename... Passed>
int callWithArguments(const Call& call, const std::vector<Argument>& list, size_t index, Passed... passed) {
  if constexpr (Depth == 0) {
    return call(passed...);
  } else {
    if (index >= list.size()) return call(passed...);
    const Argument& a = list[index];
    if constexpr ((Kinds & Argument::Int) != 0)
      if (a.kind == Argument::Int) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.integer);
    if constexpr ((Kinds & Argument::LongLong) != 0)
      if (a.kind == Argument::LongLong) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.wide);
    if constexpr ((Kinds & Argument::Double) != 0)
      if (a.kind == Argument::Double) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.real);
    if constexpr ((Kinds & Argument::Text) != 0)
      if (a.kind == Argument::Text) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.text);
    if constexpr ((Kinds & Argument::Wide) != 0)
      if (a.kind == Argument::Wide) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.units);
    if constexpr ((Kinds & Argument::IntTarget) != 0)
      if (a.kind == Argument::IntTarget) return callWithArguments<Kinds, Depth - 1>(call, list, index + 1, passed..., a.target);
    __builtin_trap();  // a kind outside `Kinds`: the generator is wrong
  }
}

template <unsigned Kinds, int Depth, typename Call>
int callWithArguments(const Call& call, const std::vector<Argument>& list) {
  if (list.size() > size_t(Depth)) __builtin_trap();  // would call with too few arguments
  return callWithArguments<Kinds, Depth>(call, list, 0);
}
