// Smoke test of the cross-built Coin DLL, run under Wine: every step the
// bridge leans on at start-up (init, reading Inventor and VRML scenes,
// an action traversal, writing, many node allocations) must work in the
// 32-bit Windows build. Prints what failed and exits non-zero on a fault.
#include <Inventor/SbBox3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

SoSeparator* readScene(const char* text) {
  SoInput in;
  in.setBuffer(text, std::strlen(text));
  SoSeparator* root = SoDB::readAll(&in);
  if (root) root->ref();
  return root;
}

bool near(const SbVec3f& a, float x, float y, float z) {
  return std::fabs(a[0] - x) < 1e-5f && std::fabs(a[1] - y) < 1e-5f &&
         std::fabs(a[2] - z) < 1e-5f;
}

// The bounding box of the scene must be the box from lo to hi.
bool boxIs(SoNode* root, const float lo[3], const float hi[3]) {
  SoGetBoundingBoxAction action(SbViewportRegion(640, 480));
  action.apply(root);
  const SbBox3f box = action.getBoundingBox();
  return !box.isEmpty() && near(box.getMin(), lo[0], lo[1], lo[2]) &&
         near(box.getMax(), hi[0], hi[1], hi[2]);
}

const char* const inventorScene =
    "#Inventor V2.1 ascii\n"
    "Separator {\n"
    "  Translation { translation 1 2 3 }\n"
    "  Cube { width 2 height 4 depth 6 }\n"
    "}\n";

const char* const vrmlScene =
    "#VRML V2.0 utf8\n"
    "Transform {\n"
    "  translation -1 0 1\n"
    "  children [ Shape { geometry Box { size 4 2 2 } } ]\n"
    "}\n";

std::string writeScene(SoNode* root) {
  SoOutput out;
  out.setBuffer(std::malloc(256), 256, std::realloc);
  SoWriteAction write(&out);
  write.apply(root);
  void* buffer = nullptr;
  size_t size = 0;
  out.getBuffer(buffer, size);
  std::string text(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return text;
}

}  // namespace

int main() {
  SoDB::init();

  const float ivLo[3] = {0, 0, 0}, ivHi[3] = {2, 4, 6};
  SoSeparator* inventor = readScene(inventorScene);
  check(inventor != nullptr, "SoDB::readAll of an Inventor scene");
  if (inventor) {
    check(boxIs(inventor, ivLo, ivHi), "bounding box of the Inventor scene");

    // Writing, then reading the text back, gives the same scene.
    const std::string text = writeScene(inventor);
    check(text.rfind("#Inventor V2.1 ascii", 0) == 0, "written scene header");
    check(text.find("Cube") != std::string::npos, "written scene holds the cube");
    SoSeparator* again = readScene(text.c_str());
    check(again != nullptr, "SoDB::readAll of the written scene");
    if (again) {
      check(boxIs(again, ivLo, ivHi), "bounding box of the written scene");
      again->unref();
    }
    inventor->unref();
  }

  const float vrLo[3] = {-3, -1, 0}, vrHi[3] = {1, 1, 2};
  SoSeparator* vrml = readScene(vrmlScene);
  check(vrml != nullptr, "SoDB::readAll of a VRML scene");
  if (vrml) {
    check(boxIs(vrml, vrLo, vrHi), "bounding box of the VRML scene");
    vrml->unref();
  }

  // 20,000 nodes under one group, freed by the group's last unref; the
  // box of the widest cube shows the group was traversed whole.
  const int count = 20000;
  SoSeparator* group = new SoSeparator;
  group->ref();
  for (int i = 0; i < count; ++i) {
    SoCube* cube = new SoCube;
    cube->width = static_cast<float>(2 * (i + 1));
    group->addChild(cube);
  }
  check(group->getNumChildren() == count, "group holds every node");
  const float manyLo[3] = {-float(count), -1, -1}, manyHi[3] = {float(count), 1, 1};
  check(boxIs(group, manyLo, manyHi), "bounding box of the large group");
  group->unref();

  SoDB::finish();
  if (failures == 0) std::printf("coin-dll-smoke: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
