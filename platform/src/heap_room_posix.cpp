// The room of a claim (thread_state.h) in the C library's heap.
#include <cstdlib>

#include "thread_state.h"

namespace platform {

bool detail::ClaimRoom::take() {
  runtime_ = std::malloc(kThreadStartReserve);
  return runtime_ != nullptr;
}

// The C library's heap keeps the freed block for the claim (thread_state.h).
void detail::ClaimRoom::open() { giveBack(); }

void detail::ClaimRoom::giveBack() {
  std::free(runtime_);
  runtime_ = nullptr;
}

}  // namespace platform
