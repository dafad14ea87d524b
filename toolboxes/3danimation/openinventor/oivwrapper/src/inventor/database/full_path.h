// The full-path view of a path: the library's own idiom is to call the
// full-path members on a path object (the view adds no data and no virtual
// members of its own). The dynamic-type check of the sanitizer build would
// reject that call, so it is switched off for these few lines only.
#pragma once

#include <Inventor/SoFullPath.h>
#include <Inventor/SoPath.h>

namespace scenebridge {

#define SCENEBRIDGE_FULL_PATH_VIEW __attribute__((no_sanitize("vptr")))

SCENEBRIDGE_FULL_PATH_VIEW inline SoFullPath* fullPath(SoPath* path) {
  return static_cast<SoFullPath*>(path);
}
SCENEBRIDGE_FULL_PATH_VIEW inline int fullLength(SoPath* path) { return fullPath(path)->getLength(); }
SCENEBRIDGE_FULL_PATH_VIEW inline SoNode* fullTail(SoPath* path) { return fullPath(path)->getTail(); }
SCENEBRIDGE_FULL_PATH_VIEW inline SoNode* fullNodeFromTail(SoPath* path, int index) {
  return fullPath(path)->getNodeFromTail(index);
}
SCENEBRIDGE_FULL_PATH_VIEW inline int fullIndexFromTail(SoPath* path, int index) {
  return fullPath(path)->getIndexFromTail(index);
}
SCENEBRIDGE_FULL_PATH_VIEW inline void fullPop(SoPath* path) { fullPath(path)->pop(); }

#undef SCENEBRIDGE_FULL_PATH_VIEW

}  // namespace scenebridge
