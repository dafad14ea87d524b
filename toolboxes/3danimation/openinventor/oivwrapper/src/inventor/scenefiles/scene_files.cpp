// Scene files and streams: one call for the host where the library needs an
// input or output, a write action, a conversion or a search action.
#include <Inventor/SbMatrix.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/SoPath.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoToVRML2Action.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoScale.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTranslation.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace {

// ---- loading files -------------------------------------------------------

// Opens the named file; reports a missing one on standard output.
bool openScene(SoInput& in, const char* name) {
  if (name != nullptr && in.openFile(name, FALSE)) return true;
  std::fputs("cannot find file : ", stdout);
  if (name != nullptr) std::fputs(name, stdout);
  std::fflush(stdout);
  return false;
}

template <typename Root, typename Read>
void* loadScene(const char* name, Read read) {
  SoInput in;
  if (!openScene(in, name)) return nullptr;
  Root* root = read(&in);
  if (root == nullptr) {
    std::fputs("error during reading file", stdout);
    std::fflush(stdout);
    return nullptr;
  }
  in.closeFile();
  return root;
}

// ---- writing into memory -------------------------------------------------

constexpr size_t kFirstBufferSize = 1024;

// The library grows its output buffer through a function without user data,
// so each kind of buffer keeps its current size in a process-wide word, and
// whether a growth found no memory.
size_t ivStringSize = 0;
size_t binaryStreamSize = 0;
bool growthFailed = false;

void releaseBuffer(void* block) { delete[] static_cast<char*>(block); }

// A new block of the new size holding the old contents (zero beyond them),
// the size word moved on, the old block released. Without memory for it,
// null (the library stops writing; nothing may be thrown through it) and
// the old block stays.
void* growBuffer(void* old, size_t newSize, size_t& sizeWord) {
  char* block = new (std::nothrow) char[newSize > 0 ? newSize : 1]();
  if (block == nullptr) {
    growthFailed = true;
    return nullptr;
  }
  if (old != nullptr) std::memcpy(block, old, std::min(sizeWord, newSize));
  sizeWord = newSize;
  delete[] static_cast<char*>(old);
  return block;
}

void* growIVStringBuffer(void* old, size_t newSize) { return growBuffer(old, newSize, ivStringSize); }

void* growBinaryStreamBuffer(void* old, size_t newSize) {
  return growBuffer(old, newSize, binaryStreamSize);
}

// Writes the scene into a heap buffer that the host releases with
// Wrapper_delete_StringPointer; the number of bytes written goes to `bytes`.
// Throws std::bad_alloc, with nothing left allocated, when memory runs out.
void* writeToBuffer(SoNode* node, bool binary, size_t& sizeWord, SoOutputReallocCB* grow,
                    size_t& bytes) {
  char* first = new char[kFirstBufferSize]();
  sizeWord = kFirstBufferSize;
  growthFailed = false;
  void* buffer = first;
  bytes = 0;
  {
    SoOutput out;
    if (binary) out.setBinary(TRUE);
    out.setBuffer(first, kFirstBufferSize, grow, 0);
    SoWriteAction write(&out);
    write.apply(node);
    out.getBuffer(buffer, bytes);
  }
  try {
    if (growthFailed) throw std::bad_alloc();
    scenebridge::registerBlock(buffer, &releaseBuffer);
  } catch (...) {
    releaseBuffer(buffer);
    throw;
  }
  return buffer;
}

// ---- reading from memory -------------------------------------------------

// The longest first line looked at for a header; real ones are far shorter.
constexpr size_t kMaxHeaderLine = 256;

// A block must open with a scene header line ("#Inventor V2.1 binary" padded
// with blanks, or any other header the library knows). The library's own
// buffer test is not enough: it takes a block without a header for a
// headerless text and then reads a scene out of arbitrary bytes.
bool startsWithSceneHeader(const void* block, size_t bytes) {
  const char* text = static_cast<const char*>(block);
  const size_t limit = std::min(bytes, kMaxHeaderLine);
  size_t n = 0;
  while (n < limit && text[n] != '\n' && text[n] != '\r' && text[n] != '\0') ++n;
  return SoDB::isValidHeader(std::string(text, n).c_str());
}

// ---- text replacement ----------------------------------------------------

char* replaceAllSubstrings(const char* text, const char* find, const char* replacement) {
  const size_t n = std::strlen(text);
  const size_t k = std::strlen(find);
  const size_t m = std::strlen(replacement);
  if (k == 0 || k > n) return nullptr;
  std::vector<size_t> hits;
  for (size_t i = 0; i + k <= n;) {
    if (std::memcmp(text + i, find, k) == 0) {
      hits.push_back(i);
      i += k;
    } else {
      ++i;
    }
  }
  if (hits.empty()) return nullptr;
  std::string result;
  result.reserve(n - hits.size() * k + hits.size() * m);
  size_t from = 0;
  for (size_t hit : hits) {
    result.append(text + from, hit - from);
    result.append(replacement, m);
    from = hit + k;
  }
  result.append(text + from, n - from);
  return scenebridge::giveText(result);
}

// ---- accumulated transformation ------------------------------------------

// Collects the transform nodes in front of each path step and folds them
// into the caller's matrix, the last collected first.
class TransformCollector {
 public:
  explicit TransformCollector(SbMatrix& target) : target_(target) {}

  void collect(SoNode* node) {
    if (node->isOfType(SoTransform::getClassTypeId()) ||
        node->isOfType(SoRotation::getClassTypeId()) ||
        node->isOfType(SoTranslation::getClassTypeId()) ||
        node->isOfType(SoScale::getClassTypeId())) {
      stack_.push_back(node);
    }
  }

  void fold() {
    while (!stack_.empty()) {
      SoNode* node = stack_.back();
      stack_.pop_back();
      SbMatrix m = SbMatrix::identity();
      if (node->isOfType(SoTransform::getClassTypeId())) {
        continue;  // collected, but contributes nothing
      } else if (node->isOfType(SoRotation::getClassTypeId())) {
        m.setRotate(static_cast<SoRotation*>(node)->rotation.getValue());
      } else if (node->isOfType(SoTranslation::getClassTypeId())) {
        m.setTranslate(static_cast<SoTranslation*>(node)->translation.getValue());
      } else {
        m.setScale(static_cast<SoScale*>(node)->scaleFactor.getValue());
      }
      target_.multRight(m);
    }
  }

 private:
  SbMatrix& target_;
  std::vector<SoNode*> stack_;
};

}  // namespace

SIM_EXPORT void* CALLEE_POPS SoNodeExt_loadIVFile(const char* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        return loadScene<SoSeparator>(a1, [](SoInput* in) { return SoDB::readAll(in); });
      },
      nullptr);
}

SIM_EXPORT void* CALLEE_POPS SoNodeExt_loadVRMLFile(const char* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        return loadScene<SoVRMLGroup>(a1, [](SoInput* in) { return SoDB::readAllVRML(in); });
      },
      nullptr);
}

SIM_EXPORT void CALLEE_POPS SoNodeExt_saveIVFile(SoNode* a1, const char* a2, int32_t a3) {
  platform::hostCall<scenebridge::WrapperException>(
      [&] {
        SoOutput out;
        out.setBinary(a3 != 0);
        SoWriteAction write(&out);
        out.openFile(a2);
        write.apply(a1);
        out.closeFile();
      });
}

SIM_EXPORT void CALLEE_POPS SoNodeExt_saveVRMLFile(SoNode* a1, const char* a2) {
  platform::hostCall<scenebridge::WrapperException>(
      [&] {
        SoToVRML2Action convert;
        convert.apply(a1);
        SoVRMLGroup* scene = convert.getVRML2SceneGraph();
        SoOutput out;
        out.setHeaderString("#VRML V2.0 utf8");
        SoWriteAction write(&out);
        out.openFile(a2);
        write.apply(scene);
        out.closeFile();
      });
}

SIM_EXPORT void* CALLEE_POPS SoNodeExt_getIVString(SoNode* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        size_t bytes = 0;
        return writeToBuffer(a1, false, ivStringSize, &growIVStringBuffer, bytes);
      },
      nullptr);
}

SIM_EXPORT void* CALLEE_POPS SoNodeExt_getSceneAsBinaryStream(SoNode* a1, int32_t* a2) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        size_t bytes = 0;
        void* buffer = writeToBuffer(a1, true, binaryStreamSize, &growBinaryStreamBuffer, bytes);
        if (a2 != nullptr) *a2 = static_cast<int32_t>(bytes);
        return buffer;
      },
      nullptr);
}

// A null block or a negative count is no valid buffer: the library would
// read outside the block. Nor is a block without a scene header.
SIM_EXPORT void* CALLEE_POPS SoNodeExt_loadSceneFromBinaryStream(void* a1, int32_t a2) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        SoSeparator* root = nullptr;
        {
          SoInput in;
          bool valid =
              a1 != nullptr && a2 >= 0 && startsWithSceneHeader(a1, static_cast<size_t>(a2));
          if (valid) {
            in.setBuffer(a1, static_cast<size_t>(a2));
            valid = in.isValidBuffer();
          }
          if (!valid) {
            std::fputs("not a valid buffer", stderr);
          } else {
            root = SoDB::readAll(&in);
          }
        }
        if (root == nullptr) {
          std::fputs("error during reading binary stream", stderr);
          std::fflush(stderr);
          return nullptr;
        }
        return root;
      },
      nullptr);
}

SIM_EXPORT void* CALLEE_POPS SoNodeExt_convertIVString(const char* a1, const char* a2,
                                                      const char* a3) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        if (a1 == nullptr || a2 == nullptr || a3 == nullptr) return nullptr;
        return replaceAllSubstrings(a1, a2, a3);
      },
      nullptr);
}

SIM_EXPORT int32_t CALLEE_POPS SoNodeExt_buildTransformMatrixFromPath(SoNode* a1, SoNode* a2,
                                                                     SbMatrix* a3) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> int32_t {
        if (a3 == nullptr) return 0;
        a3->makeIdentity();
        SoSearchAction search;
        search.setFind(SoSearchAction::NODE);
        search.setInterest(SoSearchAction::FIRST);
        search.setNode(a2);
        search.apply(a1);
        const SoPath* path = search.getPath();
        if (path == nullptr) return 0;
        TransformCollector collector(*a3);
        for (int i = 0; i + 1 < path->getLength(); ++i) {
          SoNode* node = path->getNode(i);
          if (!node->isOfType(SoGroup::getClassTypeId())) continue;
          SoGroup* group = static_cast<SoGroup*>(node);
          SoNode* next = path->getNode(i + 1);
          for (int c = 0; c < group->getNumChildren() && group->getChild(c) != next; ++c) {
            collector.collect(group->getChild(c));
          }
          collector.fold();
        }
        return 1;
      },
      0);
}
