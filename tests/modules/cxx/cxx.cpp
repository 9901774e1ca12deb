// C++ inside a module: static constructors before main, destructors after it,
// virtual calls, new and delete on the application heap, function-local
// statics and the standard containers.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <ruq/ruq.h>

#include "ruqtest.h"

namespace {

int constructed = 0;

struct Global {
  int order;
  Global() : order(++constructed) {}
  ~Global() { ruqDebugTraceLine(order == 1 ? "cxx: first global destroyed" : "cxx: second global destroyed"); }
};

Global first;
Global second;

struct Shape {
  virtual ~Shape() {}
  virtual int area() const = 0;
};

struct Square : Shape {
  int side;
  explicit Square(int s) : side(s) {}
  int area() const override { return side * side; }
};

struct Rectangle : Shape {
  int w, h;
  Rectangle(int a, int b) : w(a), h(b) {}
  int area() const override { return w * h; }
};

int callCounter() {
  static int calls = 0;
  return ++calls;
}

}  // namespace

int main() {
  RUQ_CHECK_EQ(first.order, 1);
  RUQ_CHECK_EQ(second.order, 2);

  Shape* shapes[] = {new Square(3), new Rectangle(2, 5)};
  RUQ_CHECK_EQ(shapes[0]->area() + shapes[1]->area(), 19);
  for (Shape* s : shapes) delete s;

  callCounter();
  RUQ_CHECK_EQ(callCounter(), 2);

  std::vector<int> numbers;
  for (int i = 0; i < 1000; i++) numbers.push_back(i);
  long sum = 0;
  for (int n : numbers) sum += n;
  RUQ_CHECK_EQ(sum, 499500);

  // Exceptions unwind through the relocated unwind tables and find their
  // type through the PC-relative type tables.
  int caught = 0;
  try {
    throw 42;
  } catch (int value) {
    caught = value;
  }
  RUQ_CHECK_EQ(caught, 42);
  bool outOfRange = false;
  try {
    (void)numbers.at(5000);
  } catch (const std::out_of_range&) {
    outOfRange = true;
  }
  RUQ_CHECK(outOfRange);

  std::string text = "zol";
  text += "vane";
  RUQ_CHECK_STR(text.c_str(), "zolvane");
  return ruqTestExit();
}
