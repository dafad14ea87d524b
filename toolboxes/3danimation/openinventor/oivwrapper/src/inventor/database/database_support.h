// Helpers for the database, type, list and path exports.
#pragma once

#include <Inventor/SoType.h>
#include <Inventor/fields/SoMField.h>
#include <Inventor/fields/SoSField.h>

#include "wrapper_support.h"

namespace scenebridge {

// Hands a block the library made for the caller to the host (registered, so
// Wrapper_delete_StringPointer releases it too); null stays null.
template <typename T>
void* giveIfAny(T* object) {
  return object == nullptr ? nullptr : give(object);
}

// The two abstract field bases report that they cannot be instantiated,
// whatever the library would answer for them.
inline bool canCreate(const SoType& type) {
  if (type.getKey() == SoSField::getClassTypeId().getKey() ||
      type.getKey() == SoMField::getClassTypeId().getKey()) {
    return false;
  }
  return type.canCreateInstance();
}

}  // namespace scenebridge
