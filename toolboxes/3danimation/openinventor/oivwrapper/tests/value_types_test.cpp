// Value-type exports as the host uses them: the index checks with their
// exact texts, in-place versus new results, record layouts and the heap
// results' release.
#include <cmath>
#include <numbers>

#include "bridge_host.h"

namespace {

using bridgetest::bind;
using bridgetest::run;

using Make0 = void* (*)();
using Release = void (*)(void*);
using IndexOf = void* (*)(void*, int32_t);

// Compared with what run records as thrown when a bridge export raises.
const char* const kException = "scenebridge::WrapperException";

// Every heap result in this file goes back through the generic release export.
void release(void* block) { bind<Release>("Wrapper_delete_StringPointer")(block); }

// One row per index check. It holds the create and index exports, an index that must work, the
// element size in bytes, an index that must raise, and the label the message must name. The label
// can differ from the export's name, as "SbVec2s [i]" does.
struct IndexCase {
  const char* create;
  const char* indexOf;
  int32_t valid;
  size_t elementSize;
  int32_t bad;
  const char* label;
};

class IndexChecks : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexChecks, RaiseWithTheExactTextAndAcceptTheRange) {
  const IndexCase& c = GetParam();
  void* object = bind<Make0>(c.create)();
  auto indexOf = bind<IndexOf>(c.indexOf);

  // A valid index must point into the object itself. For example, matrix row 3 lies 3·16 = 48
  // bytes from its start.
  EXPECT_EQ(indexOf(object, c.valid),
            static_cast<char*>(object) + c.valid * c.elementSize);

  void* result = reinterpret_cast<void*>(1);
  // result starts at 1, so any value written by the raising call would show up. The message has
  // two spaces before the label.
  const auto out = run([&] { result = indexOf(object, c.bad); });
  EXPECT_EQ(out.thrown, kException);
  EXPECT_EQ(out.stderrText, std::string("runtime error : array out of index  ") + c.label);
  EXPECT_EQ(result, reinterpret_cast<void*>(1)) << "no result may come back";
  release(object);
}

INSTANTIATE_TEST_SUITE_P(
    ValueTypes, IndexChecks,
    testing::Values(IndexCase{"SbVec3f_create", "SbVec3f_indexOf", 2, 4, 3, "SbVec3f_indexOf"},
                    IndexCase{"SbVec3f_create", "SbVec3f_indexOf", 0, 4, -1, "SbVec3f_indexOf"},
                    IndexCase{"SbVec2f_create", "SbVec2f_indexOf", 1, 4, 2, "SbVec2f_indexOf"},
                    IndexCase{"SbVec2s_create", "SbVec2s_indexOf", 1, 2, -1, "SbVec2s [i]"},
                    IndexCase{"SbMatrix_create", "SbMatrix_indexOf", 3, 16, 4, "SbMatrix_indexOf"},
                    IndexCase{"SbMatrix_create", "SbMatrix_indexOf", 0, 16, -1,
                              "SbMatrix_indexOf"}));

using MatrixFromFloats = void* (*)(float, float, float, float, float, float, float, float, float,
                                   float, float, float, float, float, float, float);

TEST(ValueTypes, MatrixKeepsRowsInOrder) {
  void* m = bind<MatrixFromFloats>("SbMatrix_create_float")(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                            13, 14, 15, 16);
  // The sixteen floats must come back row by row, 1 to 16. Row 1 therefore starts at 5 and ends at
  // 8, and pointerOf must give the same address as getValue.
  const auto* values = static_cast<const float*>(bind<void* (*)(void*)>("SbMatrix_getValue")(m));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], static_cast<float>(i + 1));
  const auto* row1 = static_cast<const float*>(bind<IndexOf>("SbMatrix_indexOf")(m, 1));
  EXPECT_EQ(row1[0], 5.0f);
  EXPECT_EQ(row1[3], 8.0f);
  EXPECT_EQ(bind<void* (*)(void*)>("SbMatrix_pointerOf")(m), values);
  release(m);
}

TEST(ValueTypes, NormalizeReturnsTheOldLengthAndChangesTheVector) {
  void* v = bind<void* (*)(float, float, float)>("SbVec3f_create_float")(3, 0, 4);
  // (3, 0, 4) has length 5. normalize returns that old length and changes the vector in place to
  // (0.6, 0, 0.8).
  EXPECT_FLOAT_EQ(bind<float (*)(void*)>("SbVec3f_normalize")(v), 5.0f);
  const auto* xyz = static_cast<const float*>(v);
  EXPECT_FLOAT_EQ(xyz[0], 0.6f);
  EXPECT_FLOAT_EQ(xyz[1], 0.0f);
  EXPECT_FLOAT_EQ(xyz[2], 0.8f);
  release(v);
}

TEST(ValueTypes, InPlaceOperatorsReturnTheObjectAndOthersANewOne) {
  void* v = bind<void* (*)(float, float)>("SbVec2f_create_float")(1, 2);
  // mult returns a new object, (2, 4), and leaves v at (1, 2). multBy returns v itself, now (2,
  // 4), so the two compare equal and are released separately.
  void* product = bind<void* (*)(void*, float)>("SbVec2f_mult")(v, 2);
  ASSERT_NE(product, v);
  EXPECT_EQ(static_cast<const float*>(v)[1], 2.0f);
  EXPECT_EQ(static_cast<const float*>(product)[1], 4.0f);

  EXPECT_EQ(bind<void* (*)(void*, float)>("SbVec2f_multBy")(v, 2), v);
  EXPECT_EQ(static_cast<const float*>(v)[0], 2.0f);
  EXPECT_EQ(bind<int32_t (*)(void*, void*)>("SbVec2f_equal")(v, product), 1);
  release(product);
  release(v);
}

TEST(ValueTypes, DefaultObjectsHoldNoIndeterminateValues) {
  for (const char* create : {"SbVec3f_create", "SbVec2f_create", "SbVec2s_create"}) {
    void* v = bind<Make0>(create)();
    const auto* bytes = static_cast<const unsigned char*>(v);
    // Only the first four bytes are checked. For SbVec2s these hold both shorts; for the float
    // vectors they hold the first component.
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0) << create;
    release(v);
  }
}

TEST(ValueTypes, SetHsvChangesTheColourAndReturnsACopy) {
  void* colour = bind<Make0>("SbColor_create")();
  // Hue 0 at full saturation and value is pure red, so the colour itself becomes (1, 0, …). The
  // returned copy is a separate block holding the same three floats.
  void* copy = bind<void* (*)(void*, float, float, float)>("SbColor_setHSVValue")(colour, 0, 1, 1);
  ASSERT_NE(copy, colour);
  const auto* rgb = static_cast<const float*>(colour);
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<const float*>(copy)[i], rgb[i]);
  release(copy);
  release(colour);
}

TEST(ValueTypes, RotationProductKeepsItsOrder) {
  auto axis = bind<void* (*)(float, float, float)>("SbVec3f_create_float");
  auto rotation = bind<void* (*)(void*, float)>("SbRotation_create_AxisRadians");
  auto mult = bind<void* (*)(void*, void*)>("SbRotation_mult");
  auto equals = bind<int32_t (*)(void*, void*, float)>("SbRotation_equals");
  void* x = axis(1, 0, 0);
  void* y = axis(0, 1, 0);
  // a turns a quarter turn about x and b a quarter turn about y. The products ab and ba must
  // differ, because rotation order matters.
  void* a = rotation(x, std::numbers::pi_v<float> / 2);
  void* b = rotation(y, std::numbers::pi_v<float> / 2);
  void* ab = mult(a, b);
  void* ba = mult(b, a);
  EXPECT_EQ(equals(ab, ba, 1e-5f), 0);
  // multBy is the in-place form of the same product.
  EXPECT_EQ(bind<void* (*)(void*, void*)>("SbRotation_multBy")(a, b), a);
  EXPECT_EQ(equals(a, ab, 1e-6f), 1);
  for (void* p : {x, y, a, b, ab, ba}) release(p);
}

TEST(ValueTypes, IdentityResultsStayValidUntilReleased) {
  void* m = bind<void* (*)(int32_t)>("SbMatrix_identity")(12345);
  void* r = bind<void* (*)(int32_t)>("SbRotation_identity")(0);
  void* now = bind<void* (*)(int32_t)>("SbTime_getTimeOfDay")(0);
  const auto* values = static_cast<const float*>(m);
  // In a 4×4 matrix stored row by row, the indices with i % 5 == 0 (0, 5, 10, 15) are the
  // diagonal, so only they hold 1.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], i % 5 == 0 ? 1.0f : 0.0f);
  // The fourth float of the identity rotation must be 1, the quaternion's w.
  EXPECT_EQ(static_cast<const float*>(r)[3], 1.0f);
  // The time of day must be later than 1e9 seconds after the epoch, which rules out an
  // uninitialised or zero time.
  EXPECT_GT(bind<double (*)(void*)>("SbTime_getValue_double")(now), 1.0e9);
  for (void* p : {m, r, now}) release(p);
}

TEST(ValueTypes, TimesCrossAsThirtyTwoBitRecords) {
  void* zero = bind<Make0>("SbTime_create_zero")();
  EXPECT_EQ(bind<double (*)(void*)>("SbTime_getValue_double")(zero), 0.0);

  const int32_t in[2] = {5, 250000};
  // A time crosses as two 32-bit words: {5, 250000} is 5 s plus 250000 µs, which is 5.25 s.
  void* t = bind<void* (*)(const int32_t*)>("SbTime_create_timeval")(in);
  EXPECT_DOUBLE_EQ(bind<double (*)(void*)>("SbTime_getValue_double")(t), 5.25);

  // Exactly two words may be written, so the sentinel 77 must survive.
  int32_t out[3] = {-1, -1, 77};  // the third word must stay untouched
  bind<void (*)(void*, int32_t*)>("SbTime_getValue_structTimeval")(t, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 250000);
  EXPECT_EQ(out[2], 77);

  int64_t seconds = -1;
  int32_t micro[2] = {-1, 77};
  // Seconds come back as 64 bits and microseconds as a single 32-bit word, so micro[1] keeps its
  // 77.
  bind<void (*)(void*, int64_t*, int32_t*)>("SbTime_getValue_long")(t, &seconds, micro);
  EXPECT_EQ(seconds, 5);
  EXPECT_EQ(micro[0], 250000);
  EXPECT_EQ(micro[1], 77);

  // The unsigned form is in milliseconds: 5.25 s gives 5250.
  EXPECT_EQ(bind<uint32_t (*)(void*)>("SbTime_getValue_ulong")(t), 5250u);
  EXPECT_DOUBLE_EQ(bind<double (*)(void*, void*)>("SbTime_divBy_SbTime")(t, t), 1.0);
  release(t);
  release(zero);
}

TEST(ValueTypes, NamesAndStringsHandOutTheirCharacters) {
  void* name = bind<void* (*)(const char*)>("SbName_create_str")("cone");
  EXPECT_STREQ(static_cast<const char*>(bind<void* (*)(void*)>("SbName_getString")(name)), "cone");
  EXPECT_EQ(bind<int32_t (*)(void*)>("SbName_getLength")(name), 4);
  // '7' cannot start an identifier but may appear inside one.
  EXPECT_EQ(bind<int32_t (*)(int32_t, int32_t)>("SbName_isIdentStartChar")(0, '7'), 0);
  EXPECT_EQ(bind<int32_t (*)(int32_t, int32_t)>("SbName_isIdentChar")(0, '7'), 1);
  bind<Release>("SbName_delete")(name);

  void* number = bind<void* (*)(int32_t)>("SbString_create_int")(-42);
  EXPECT_STREQ(static_cast<const char*>(bind<void* (*)(void*)>("SbString_getString")(number)),
               "-42");
  bind<Release>("SbString_delete")(number);

  // 1 and 3 are the first and last index, both included, so "abcdef" gives "bcd". In getSubString,
  // -1 as the end means up to the end of the text: "bcd" from 1 gives "cd".
  void* part = bind<void* (*)(const char*, int32_t, int32_t)>("SbString_createLength")("abcdef", 1,
                                                                                       3);
  EXPECT_STREQ(static_cast<const char*>(bind<void* (*)(void*)>("SbString_getString")(part)), "bcd");
  void* sub = bind<void* (*)(void*, int32_t, int32_t)>("SbString_getSubString")(part, 1, -1);
  EXPECT_STREQ(static_cast<const char*>(bind<void* (*)(void*)>("SbString_getString")(sub)), "cd");
  bind<Release>("SbString_delete")(sub);
  bind<Release>("SbString_delete")(part);
}

TEST(ValueTypes, TextIndexesOutsideTheTextChangeNothing) {
  auto createLength = bind<void* (*)(const char*, int32_t, int32_t)>("SbString_createLength");
  auto getSub = bind<void* (*)(void*, int32_t, int32_t)>("SbString_getSubString");
  auto deleteSub = bind<void (*)(void*, int32_t, int32_t)>("SbString_deleteSubString");
  auto text = bind<void* (*)(void*)>("SbString_getString");

  const auto out = run([&] {
    // An end past the text or a negative start gives null without any message.
    EXPECT_EQ(createLength("abc", 2, 9), nullptr);
    EXPECT_EQ(createLength("abc", -1, 1), nullptr);
  });
  EXPECT_EQ(out.stderrText, "");

  void* s = bind<void* (*)(const char*)>("SbString_create_str")("abcdef");
  // A start after the end, or a start equal to the length, gives null.
  EXPECT_EQ(getSub(s, 4, 2), nullptr);
  EXPECT_EQ(getSub(s, 6, 6), nullptr);
  // An end far past the text changes nothing. A valid range 1 to 2 removes "bc", leaving "adef".
  deleteSub(s, 3, 40);
  EXPECT_STREQ(static_cast<const char*>(text(s)), "abcdef");
  deleteSub(s, 1, 2);
  EXPECT_STREQ(static_cast<const char*>(text(s)), "adef");
  bind<Release>("SbString_delete")(s);
}

TEST(ValueTypes, ViewportRegionHandsOutItsOwnSizes) {
  void* region = bind<void* (*)(int32_t, int32_t)>("SbViewportRegion_create_width_height")(640, 480);
  // The size pointer points into the region itself, so the later setWindowSize shows through it as
  // 800 without asking again.
  const auto* size = static_cast<const int16_t*>(
      bind<void* (*)(void*)>("SbViewportRegion_getWindowSize_SbVec2s")(region));
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
  bind<void (*)(void*, int32_t, int32_t)>("SbViewportRegion_setWindowSize_short")(region, 800, 600);
  EXPECT_EQ(size[0], 800);
  bind<Release>("SbViewportRegion_delete")(region);
}

TEST(ValueTypes, GenericReleaseTakesOnlyBlocksTheBridgeGaveOut) {
  auto del = bind<Release>("Wrapper_delete_StringPointer");
  int onStack = 7;
  // Null, a stack address, an address inside a block and a block already released must all be
  // ignored. None of them may raise, print or write, and the stack value must stay 7.
  const auto out = run([&] {
    del(nullptr);
    del(&onStack);
    void* v = bind<Make0>("SbVec3f_create")();
    del(static_cast<char*>(v) + 4);  // inside a block, not a block
    del(v);
    del(v);  // released already
  });
  EXPECT_EQ(out.thrown, "");
  EXPECT_EQ(out.stderrText, "");
  EXPECT_EQ(onStack, 7);
}

TEST(ValueTypes, DeleteExportsTakeNamesOnceEvenAfterTheGenericRelease) {
  void* name = bind<void* (*)(const char*)>("SbName_create_str")("x");
  bind<Release>("SbName_delete")(name);
  // The block left the registry with its delete: the generic release must
  // not free it a second time.
  bind<Release>("Wrapper_delete_StringPointer")(name);
}

}  // namespace
