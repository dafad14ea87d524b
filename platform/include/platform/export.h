// Export and calling-convention markers shared by every deliverable.
//
// On the system's own platform (32-bit Windows) the specified exports are
// either callee-pops (__stdcall) or caller-pops (__cdecl). On x86_64 there is
// one calling convention, so the markers expand to nothing here; they stay on
// every export so that a 32-bit Windows build keeps the right convention.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define CALLEE_POPS __stdcall
#define CALLER_POPS __cdecl
#else
#define CALLEE_POPS
#define CALLER_POPS
#endif

// A Windows DLL takes its export names from its module-definition file alone,
// so nothing is marked dllexport there (that would add the compiler's own
// decorated names).
#if defined(_WIN32)
#define SIM_EXPORT
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif
