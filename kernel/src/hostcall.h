// How every export of the kernel runs its body (exports/kinetra_exports.cpp):
// through the platform's host call (platform/host_call.h), as every
// library's exports do. No exception leaves an export: the host is no C++
// program, and one that reached it would end it. hostCall first claims the
// calling thread's runtime state (so that a thread whose first call came
// while memory was there can report running out of it later; a thread whose
// state cannot be had gets the failure value without the body running) and
// the exception reserve (exceptionreserve.h), and turns anything the body
// throws, which is memory that ran out, into the export's failure value.
#pragma once

#include "platform/host_call.h"

namespace kinetra {

using platform::hostCall;

}  // namespace kinetra
