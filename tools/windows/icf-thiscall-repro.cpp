// Shows why Windows builds with mingw-w64 i686 g++ need -fno-ipa-icf.
//
// At -O2, GCC's identical code folding makes two functions with the same
// (here empty) body one, the second an alias of the first, without looking
// at their calling conventions: a non-static member function is thiscall
// (the callee pops its stack arguments: "ret $4"), a static one is cdecl
// (the caller pops them: "ret"). Whichever body is kept, calls to the other
// leave the caller's stack pointer off by 4, and a caller that addresses
// its frame through the stack pointer (no frame pointer, the -O2 default)
// then returns into the stack. Coin's SoAction::endTraversal and
// SoAction::nullAction are such a pair.
//
//   i686-w64-mingw32-g++-posix -O2 -static icf-thiscall-repro.cpp -o icf.exe
//   wine icf.exe
// dies (illegal instruction at a stack address); with -fno-ipa-icf it
// prints "calls returned intact" and exits 0. With -fno-omit-frame-pointer
// it passes too, although the alias is still wrong.
#include <cstdio>

struct Action {
  virtual ~Action() {}
  virtual void endTraversal(int* node);
  static void nullAction(Action* action, int* node);
};

void Action::endTraversal(int*) {}
void Action::nullAction(Action*, int*) {}

typedef void (*Method)(Action*, int*);

__attribute__((noinline)) int callVirtual(Action* action, int* node) {
  volatile int kept = 7;
  action->endTraversal(node);
  return kept;
}

__attribute__((noinline)) int callThroughPointer(Method method, Action* action, int* node) {
  volatile int kept = 7;
  method(action, node);
  return kept;
}

int main() {
  Action action;
  int node = 0;
  Method volatile method = &Action::nullAction;
  const int sum = callVirtual(&action, &node) + callThroughPointer(method, &action, &node);
  std::printf("calls returned intact\n");
  return sum == 14 ? 0 : 1;
}
