// Floating-point traps of the calling thread, for tests that check what a
// library leaves masked or that no trap fires inside it. On 32-bit Windows
// the libraries compute with SSE2, so the traps there are those of the SSE
// control register.
#pragma once

#if defined(_WIN32)
#include <xmmintrin.h>
#else
#include <fenv.h>
#endif

namespace testsupport {

enum FpTrap : unsigned {
  kTrapInvalid = 1u << 0,
  kTrapDivideByZero = 1u << 1,
  kTrapOverflow = 1u << 2,
  kTrapUnderflow = 1u << 3,
  kTrapInexact = 1u << 4,
  kAllTraps = (1u << 5) - 1,
};

#if defined(_WIN32)
namespace detail {
// Mask bits of the SSE control register, in the order of FpTrap.
constexpr unsigned kSseMasks[] = {_MM_MASK_INVALID, _MM_MASK_DIV_ZERO, _MM_MASK_OVERFLOW,
                                  _MM_MASK_UNDERFLOW, _MM_MASK_INEXACT};
inline unsigned sseMasksOf(unsigned traps) {
  unsigned masks = 0;
  for (unsigned i = 0; i < 5; ++i)
    if (traps & (1u << i)) masks |= kSseMasks[i];
  return masks;
}
}  // namespace detail

// Clears the pending exception flags, then unmasks `traps`.
inline void enableFpTraps(unsigned traps) {
  _mm_setcsr(_mm_getcsr() & ~(_MM_EXCEPT_MASK | detail::sseMasksOf(traps)));
}
inline void disableFpTraps(unsigned traps) { _mm_setcsr(_mm_getcsr() | detail::sseMasksOf(traps)); }
inline unsigned enabledFpTraps() {
  const unsigned csr = _mm_getcsr();
  unsigned traps = 0;
  for (unsigned i = 0; i < 5; ++i)
    if ((csr & detail::kSseMasks[i]) == 0) traps |= 1u << i;
  return traps;
}
#else
namespace detail {
constexpr int kFeFlags[] = {FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UNDERFLOW, FE_INEXACT};
inline int feFlagsOf(unsigned traps) {
  int flags = 0;
  for (unsigned i = 0; i < 5; ++i)
    if (traps & (1u << i)) flags |= kFeFlags[i];
  return flags;
}
}  // namespace detail

// Clears the pending exception flags, then unmasks `traps`.
inline void enableFpTraps(unsigned traps) {
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(detail::feFlagsOf(traps));
}
inline void disableFpTraps(unsigned traps) { fedisableexcept(detail::feFlagsOf(traps)); }
inline unsigned enabledFpTraps() {
  const int enabled = fegetexcept();
  unsigned traps = 0;
  for (unsigned i = 0; i < 5; ++i)
    if (enabled & detail::kFeFlags[i]) traps |= 1u << i;
  return traps;
}
#endif

}  // namespace testsupport
