// Conversions between the host's plain records and the library's value types.
#pragma once

#include <Inventor/SbLinear.h>
#include <Inventor/SbTime.h>

#include <cstdint>
#include <cstring>

namespace scenebridge {

// A matrix handed over as the address of 16 floats, row after row.
inline const SbMat& asMat(const float* values) {
  return *reinterpret_cast<const SbMat*>(values);
}
inline SbMat& asMat(float* values) { return *reinterpret_cast<SbMat*>(values); }

// The host's time-value record: 32-bit seconds, then 32-bit microseconds.
inline SbTime timeFromRecord(const int32_t* record) {
  return SbTime(record[0], static_cast<long>(record[1]));
}

inline void timeToRecord(const SbTime& time, int32_t* record) {
  time_t seconds = 0;
  long micro = 0;
  time.getValue(seconds, micro);
  record[0] = static_cast<int32_t>(seconds);
  record[1] = static_cast<int32_t>(micro);
}

// Seconds as a 64-bit integer and microseconds as a 32-bit one.
inline void timeParts(const SbTime& time, int64_t& seconds, int32_t& micro) {
  time_t s = 0;
  long us = 0;
  time.getValue(s, us);
  seconds = static_cast<int64_t>(s);
  micro = static_cast<int32_t>(us);
}

// Index ranges into a text of `length` characters: the first index inside
// the text and the last one either inside it at or after the first, or -1
// for "to the end". The library reads outside the text for any other range.
inline bool validSubRange(int length, int first, int last) {
  if (first < 0 || first >= length) return false;
  return last == -1 || (last >= first && last < length);
}

inline int textLength(const char* text) { return static_cast<int>(std::strlen(text)); }

}  // namespace scenebridge
