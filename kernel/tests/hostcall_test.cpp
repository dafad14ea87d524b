// The wrapper that every export runs its body through: whatever the body
// throws (memory that ran out, a failure of the runtime's locks, anything a
// plug-in's code throws), the export returns its failure value, and the
// kernel lock the body held is free again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "kernellock.h"
#include "platform/host_call.h"

namespace {

using platform::hostCall;

TEST(HostCall, WhatTheBodyThrowsBecomesTheFailureValue) {
  const std::function<void()> throwers[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::system_error(std::make_error_code(std::errc::not_enough_memory)); },
      [] { throw 42; },
  };
  for (const std::function<void()>& thrower : throwers) {
    EXPECT_EQ(hostCall(
                  [&]() -> std::int32_t {
                    kinetra::KernelLock lock;
                    thrower();
                    return 1;
                  },
                  [] { return std::int32_t{-1}; }),
              -1);
    EXPECT_FALSE(kinetra::kernelLockHeld());
    double value = 0.0;
    EXPECT_EQ(hostCall(
                  [&]() -> double* {
                    thrower();
                    return &value;
                  },
                  []() -> double* { return nullptr; }),
              nullptr);
    bool failed = false;
    hostCall([&] { thrower(); }, [&] { failed = true; });
    EXPECT_TRUE(failed);
  }
  // Another thread takes the lock the failed bodies held.
  std::thread other([] { kinetra::KernelLock lock; });
  other.join();
  // A body that returns gives its value; the failure is not called.
  EXPECT_EQ(hostCall([] { return std::int32_t{7}; }, [] { return std::int32_t{-1}; }), 7);
}

}  // namespace
