// Selection of the array node's count and separation fields by a 1-based
// index, for the SoArray exports.
#pragma once

#include <Inventor/fields/SoSFShort.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoArray.h>

#include <cstdint>

#include "wrapper_support.h"

namespace scenebridge {

inline SoSFShort* arrayCountField(SoArray& array, int32_t index) {
  switch (index) {
    case 1: return &array.numElements1;
    case 2: return &array.numElements2;
    case 3: return &array.numElements3;
    default: return nullptr;
  }
}

inline SoSFVec3f* arraySeparationField(SoArray& array, int32_t index) {
  switch (index) {
    case 1: return &array.separation1;
    case 2: return &array.separation2;
    case 3: return &array.separation3;
    default: return nullptr;
  }
}

// Outside 1 to 3 the caller gets a new free-standing field instead of a null
// handle; it owns that field and releases it with the field delete exports.
// The library leaves a new single field's value unset, so the field is made
// on zero-filled storage: a zero count, a zero vector.
inline void* arrayCount(SoArray& array, int32_t index) {
  if (SoSFShort* field = arrayCountField(array, index)) return field;
  return make<SoSFShort>();
}

inline void* arraySeparation(SoArray& array, int32_t index) {
  if (SoSFVec3f* field = arraySeparationField(array, index)) return field;
  return make<SoSFVec3f>();
}

inline void setArrayCount(SoArray& array, int32_t index, const SoSFShort& value) {
  if (SoSFShort* field = arrayCountField(array, index)) *field = value;
}

inline void setArraySeparation(SoArray& array, int32_t index, const SoSFVec3f& value) {
  if (SoSFVec3f* field = arraySeparationField(array, index)) *field = value;
}

}  // namespace scenebridge
