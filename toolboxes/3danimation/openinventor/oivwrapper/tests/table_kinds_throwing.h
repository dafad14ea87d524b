// What the body of a sample export throws, by its argument: 0 nothing (the
// result is 7), 1 memory that ran out, 2 a lock whose state could not be
// made, 3 a length the library could not take, 4 something of no standard
// type.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>

inline int32_t throwing(int32_t what) {
  switch (what) {
    case 1:
      throw std::bad_alloc();
    case 2:
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    case 3:
      throw std::length_error("too long");
    case 4:
      throw 4;
    default:
      return 7;
  }
}
