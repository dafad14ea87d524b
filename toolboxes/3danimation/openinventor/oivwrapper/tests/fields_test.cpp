// Field exports as the host uses them: connections with their fixed flags,
// types of the concrete class, releases through the base classes, values in
// file syntax, node fields found by name, and the element and value
// conventions of the single- and multiple-value classes.
#include <cmath>
#include <numbers>

#include "family_host.h"

namespace {

using familytest::bind;
using familytest::Bridge;
using familytest::call0;
using familytest::call1;
using familytest::int1;
using familytest::release;
using familytest::Scene;
using familytest::takeKey;
using familytest::Void1;

using Int2 = int32_t (*)(void*, void*);
using SetFloat = void (*)(void*, float);
using GetFloat = float (*)(void*);

// Fixture for the field tests: deriving from Bridge runs SoInteraction_init once before them. Its
// helpers make and read heap float fields and turn any field into its file-syntax text through the
// field exports.
class Fields : public Bridge {
 protected:
  // Returns a heap SoSFFloat already holding `value`; the caller deletes it with SoSFFloat_delete,
  // as each test here does.
  void* floatField(float value) {
    void* f = call0("SoSFFloat_create");
    bind<SetFloat>("SoSFFloat_setValue")(f, value);
    return f;
  }
  float floatOf(void* field) { return bind<GetFloat>("SoSFFloat_getValue")(field); }

  // A field's value in file syntax.
  std::string text(void* field) {
    // The text is copied into a std::string before the SbString is deleted, so the returned value
    // does not depend on the SbString.
    void* s = call0("SbString_create");
    bind<void (*)(void*, void*)>("SoField_get_String")(field, s);
    std::string value = static_cast<const char*>(call1("SbString_getString", s));
    bind<Void1>("SbString_delete")(s);
    return value;
  }
};

// Three heap float fields: `slave` takes its value from `first`, then `second`, then both.
TEST_F(Fields, ConnectionsReplaceOrAppendMastersAndNotify) {
  void* first = floatField(2.5f);
  void* second = floatField(7.0f);
  void* slave = floatField(0.0f);
  auto connect = bind<Int2>("SoField_connectFrom_SoField");
  auto append = bind<Int2>("SoField_appendConnection_SoField");

  // A successful connection returns 1, and the slave already holds the master's 2.5 without any
  // further call.
  EXPECT_EQ(connect(slave, first), 1);
  EXPECT_EQ(floatOf(slave), 2.5f);
  EXPECT_EQ(int1("SoField_isConnected", slave), 1);
  EXPECT_EQ(int1("SoField_isConnectedFrom_Field", slave), 1);
  void* master = nullptr;
  // The master comes back through the out-pointer, not as the result; the result is 1 when a
  // master exists.
  EXPECT_EQ(bind<int32_t (*)(void*, void**)>("SoField_getConnected_Field")(slave, &master), 1);
  EXPECT_EQ(master, first);

  // connectFrom never appends: the new master replaces the old one.
  EXPECT_EQ(connect(slave, second), 1);
  // Still one connection after the second connectFrom, and the slave now shows 7.0 from `second`.
  EXPECT_EQ(int1("SoField_getNumConnections", slave), 1);
  EXPECT_EQ(floatOf(slave), 7.0f);
  // appendConnection adds a master.
  EXPECT_EQ(append(slave, first), 1);
  EXPECT_EQ(int1("SoField_getNumConnections", slave), 2);

  // Asked of the master, the forward connections list its slaves: here exactly `slave`.
  void* list = call0("SoFieldList_create");
  EXPECT_EQ(bind<Int2>("SoField_getForwardConnections_SoFieldList")(first, list), 1);
  // SoFieldList_indexOf gives the address of the list slot holding the field pointer, hence the
  // dereference.
  EXPECT_EQ(*static_cast<void**>(bind<void* (*)(void*, int32_t)>("SoFieldList_indexOf")(list, 0)),
            slave);
  bind<Void1>("SoFieldList_delete")(list);

  // With two masters attached, one disconnect leaves the slave unconnected.
  bind<Void1>("SoField_disconnect")(slave);
  EXPECT_EQ(int1("SoField_isConnected", slave), 0);
  for (void* f : {slave, second, first}) bind<Void1>("SoSFFloat_delete")(f);
}

TEST_F(Fields, TypeIdIsTheConcreteClassAndReleasesGoThroughAnyBase) {
  void* f = call0("SoSFFloat_create");
  // takeKey releases the heap type value after reading its key, so nothing leaks here.
  const int16_t concrete = takeKey(call1("SoField_getTypeId", f));
  EXPECT_EQ(concrete, takeKey(call0("SoSFFloat_getClassTypeId")));
  // The int32_t argument of SoField_getClassTypeId leaves the result unchanged: 0 and 12345 give
  // the same key.
  auto fieldClass = bind<void* (*)(int32_t)>("SoField_getClassTypeId");
  const int16_t base = takeKey(fieldClass(0));
  EXPECT_EQ(takeKey(fieldClass(12345)), base);
  EXPECT_NE(concrete, base);
  bind<Void1>("SoField_delete")(f);

  // Each base delete destroys any concrete field through its own destructor.
  bind<Void1>("SoField_delete")(call0("SoMFString_create"));
  // Each delete is a base-class export given a concrete field it did not create.
  bind<Void1>("SoSField_delete")(call0("SoSFString_create"));
  bind<Void1>("SoMField_delete")(call0("SoMFVec3f_create"));
  void* once = call0("SoSFRotation_create");
  bind<Void1>("SoSField_delete")(once);
  release(once);  // no longer the bridge's block: nothing happens
}

TEST_F(Fields, ValuesInFileSyntax) {
  void* v = call0("SoSFVec3f_create");
  // Text in file syntax is parsed into the vector; 1 means it was accepted, and the field is then
  // no longer at its default.
  EXPECT_EQ(bind<int32_t (*)(void*, const char*)>("SoField_set_String")(v, "1 2 3"), 1);
  EXPECT_EQ(text(v), "1 2 3");
  EXPECT_EQ(int1("SoField_isDefault", v), 0);
  bind<Void1>("SoSFVec3f_delete")(v);

  void* m = call0("SoMFFloat_create");
  // Three values, then only index 2 set to 4.5 from text.
  bind<void (*)(void*, int32_t)>("SoMField_setNum")(m, 3);
  EXPECT_EQ(bind<int32_t (*)(void*, int32_t, const char*)>("SoMField_set1")(m, 2, "4.5"), 1);
  void* s = call0("SbString_create");
  bind<void (*)(void*, int32_t, void*)>("SoMField_get1")(m, 2, s);
  EXPECT_STREQ(static_cast<const char*>(call1("SbString_getString", s)), "4.5");
  // Deleting two values from index 0 takes out the first two, so [a, b, 4.5] becomes [4.5].
  bind<void (*)(void*, int32_t, int32_t)>("SoMField_deleteValues")(m, 0, 2);
  EXPECT_EQ(int1("SoMField_getNum", m), 1);
  EXPECT_EQ(bind<float (*)(void*, int32_t)>("SoMFFloat_indexOf")(m, 0), 4.5f);
  // Two empty slots inserted at index 0 push 4.5 from index 0 to index 2, and the count goes from
  // 1 to 3.
  bind<void (*)(void*, int32_t, int32_t)>("SoMField_insertSpace")(m, 0, 2);
  EXPECT_EQ(int1("SoMField_getNum", m), 3);
  EXPECT_EQ(bind<float (*)(void*, int32_t)>("SoMFFloat_indexOf")(m, 2), 4.5f);
  bind<Void1>("SbString_delete")(s);
  bind<Void1>("SoMField_delete")(m);
}

TEST_F(Fields, ContainersFindTheirFieldsByName) {
  // The root is a Separator with a Cube (child 0) and a DrawStyle (child 1).
  Scene scene("#Inventor V2.1 ascii\nSeparator { Cube { width 4 } DrawStyle {} }\n");
  // The path is referenced so that the unref at the end is what releases it.
  void* path = call1("SoPath_create_node", scene.root());
  bind<Void1>("SoBase_ref")(path);
  // Appending child index 0 makes the Cube the tail; popping it and appending 1 reaches the
  // DrawStyle the same way.
  bind<void (*)(void*, int32_t)>("SoPath_append_int")(path, 0);
  void* cube = call1("SoPath_getTail", path);
  bind<Void1>("SoPath_pop")(path);
  bind<void (*)(void*, int32_t)>("SoPath_append_int")(path, 1);
  void* drawStyle = call1("SoPath_getTail", path);

  void* widthName = familytest::name("width");
  // The field is looked up through an SbName, not a plain text, and is the Cube's own width field.
  void* width = bind<void* (*)(void*, void*)>("SoFieldContainer_getField")(cube, widthName);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(floatOf(width), 4.0f);
  EXPECT_EQ(call1("SoField_getContainer", width), cube);
  // The name comes back into the SbName passed in; 1 means the field belongs to the container.
  void* found = call0("SbName_create");
  EXPECT_EQ(bind<int32_t (*)(void*, void*, void*)>("SoFieldContainer_getFieldName")(cube, width,
                                                                                   found),
            1);
  EXPECT_STREQ(static_cast<const char*>(call1("SbName_getString", found)), "width");

  // A field assignment in file syntax, applied to the container.
  EXPECT_EQ(bind<int32_t (*)(void*, const char*)>("SoFieldContainer_set")(cube, "height 3"), 1);
  void* list = call0("SoFieldList_create");
  // The Cube has three fields (width, height and depth), and the same count is both the result and
  // the list's length.
  const int32_t count = bind<Int2>("SoFieldContainer_getFields")(cube, list);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(int1("SoFieldList_getLength", list), count);
  // Width 4 and height 3 are not defaults; after setToDefaults the width is back to 2.
  EXPECT_EQ(int1("SoFieldContainer_hasDefaultValues", cube), 0);
  bind<Void1>("SoFieldContainer_setToDefaults")(cube);
  EXPECT_EQ(floatOf(width), 2.0f);

  // An enumeration field takes its value by name.
  void* styleName = familytest::name("style");
  void* style = bind<void* (*)(void*, void*)>("SoFieldContainer_getField")(drawStyle, styleName);
  void* lines = familytest::name("LINES");
  // The enumeration value is chosen by its name in the file syntax; LINES reads back as 1.
  bind<void (*)(void*, void*)>("SoSFEnum_setValue_SbName")(style, lines);
  EXPECT_EQ(int1("SoSFEnum_getValue", style), 1);

  bind<Void1>("SoFieldList_delete")(list);
  // Every SbName made in this test is deleted by its own export.
  for (void* n : {widthName, found, styleName, lines}) bind<Void1>("SbName_delete")(n);
  bind<Void1>("SoBase_unref")(path);
}

// Views a value address from the bridge as its float components.
const float* floats(void* p) { return static_cast<const float*>(p); }

TEST_F(Fields, SingleValuesLiveInTheFieldOrComeAsNewObjects) {
  void* v = call0("SoSFVec3f_create");
  bind<void (*)(void*, float, float, float)>("SoSFVec3f_setValue_float")(v, 1, 2, 3);
  // The result is the address of the value stored inside the field, not a copy.
  void* inside = call1("SoSFVec3f_getValue", v);
  EXPECT_EQ(std::vector<float>(floats(inside), floats(inside) + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(call1("SoSFVec3f_getValue", v), inside) << "the same value inside the field";
  void* other = bind<void* (*)(float, float, float)>("SbVec3f_create_float")(4, 5, 6);
  // Assigning a value returns that same inside address, which now holds 4, 5, 6.
  EXPECT_EQ(bind<void* (*)(void*, void*)>("SoSFVec3f_setToValue")(v, other), inside);
  EXPECT_EQ(floats(inside)[2], 6.0f);

  // Axis and angle come out through two out-pointers.
  void* r = call0("SoSFRotation_create");
  // Rotation about the axis (4, 5, 6) by 0.5.
  bind<void (*)(void*, void*, float)>("SoSFRotation_setValue_AxisAngle")(r, other, 0.5f);
  void* axis = call0("SbVec3f_create");
  float angle = 0;
  bind<void (*)(void*, void*, float*)>("SoSFRotation_getValue_AxisAngle")(r, axis, &angle);
  EXPECT_NEAR(angle, 0.5f, 1e-5);
  // The axis may come back scaled, so only its direction is checked: x/z must be 4/6, that is x·6
  // = z·4.
  EXPECT_NEAR(floats(axis)[0] * 6, floats(axis)[2] * 4, 1e-5);

  // A copy is a free-standing field with the source's value.
  void* f = floatField(2.5f);
  // The copy is a separate heap field, deleted on its own below.
  void* copy = call1("SoSFFloat_copy", f);
  // The float assignment returns the value just assigned.
  EXPECT_EQ(bind<float (*)(void*, float)>("SoSFFloat_setToValue")(copy, 9.0f), 9.0f);
  EXPECT_EQ(floatOf(f), 2.5f);
  // 9.0 against 2.5 differ, so isNotEqual gives 1.
  EXPECT_EQ(bind<Int2>("SoSFFloat_isNotEqual")(f, copy), 1);

  // Times come out as new heap times on every call.
  void* t = call0("SoSFTime_create");
  // Every SbTime from these exports is a heap object, released with the generic release below.
  void* seconds = bind<void* (*)(double)>("SbTime_create_double")(12.5);
  bind<void (*)(void*, void*)>("SoSFTime_setValue")(t, seconds);
  void* first = call1("SoSFTime_getValue", t);
  void* second = call1("SoSFTime_getValue", t);
  EXPECT_NE(first, second);
  auto timeValue = bind<double (*)(void*)>("SbTime_getValue_double");
  EXPECT_EQ(timeValue(first), 12.5);
  EXPECT_EQ(timeValue(second), 12.5);
  // Even assignment returns a fresh heap time, distinct from the one passed in.
  void* assigned = bind<void* (*)(void*, void*)>("SoSFTime_setToValue")(t, seconds);
  EXPECT_NE(assigned, seconds);
  EXPECT_EQ(timeValue(assigned), 12.5);

  // Sixteen floats go in row after row; colours take hue, saturation, value.
  void* m = call0("SoSFMatrix_create");
  using Sixteen = void (*)(void*, float, float, float, float, float, float, float, float, float,
                           float, float, float, float, float, float, float);
  // The sixteen floats fill the matrix row after row, so element i holds i + 1.
  bind<Sixteen>("SoSFMatrix_setValue_float")(m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                             16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(floats(call1("SoSFMatrix_getValue", m))[i], i + 1.0f);
  void* c = call0("SoSFColor_create");
  // Hue 0, saturation 1, value 1 is pure red, read back as RGB (1, 0, 0).
  bind<void (*)(void*, float, float, float)>("SoSFColor_setHSVValue_float")(c, 0, 1, 1);
  EXPECT_EQ(std::vector<float>(floats(call1("SoSFColor_getValue", c)),
                               floats(call1("SoSFColor_getValue", c)) + 3),
            (std::vector<float>{1, 0, 0}));

  // The standalone values, made by create, getter and assignment exports, all go through the
  // generic release.
  for (void* p : {first, second, assigned, seconds, axis, other}) release(p);
  bind<Void1>("SoSFVec3f_delete")(v);
  bind<Void1>("SoSFRotation_delete")(r);
  bind<Void1>("SoSFFloat_delete")(f);
  bind<Void1>("SoSFFloat_delete")(copy);
  bind<Void1>("SoSFTime_delete")(t);
  bind<Void1>("SoSFMatrix_delete")(m);
  bind<Void1>("SoSFColor_delete")(c);
}

TEST_F(Fields, NumbersComeByValueAndClassElementsByAddress) {
  void* f = call0("SoMFFloat_create");
  // The third argument decides whether a missing value is appended: with 0 the result is -1 and
  // nothing is added.
  auto findFloat = bind<int32_t (*)(void*, float, int32_t)>("SoMFFloat_find");
  EXPECT_EQ(findFloat(f, 7.0f, 0), -1);
  EXPECT_EQ(int1("SoMField_getNum", f), 0);
  findFloat(f, 7.0f, 1);
  EXPECT_EQ(findFloat(f, 7.0f, 0), 0) << "added when asked to";
  EXPECT_EQ(bind<float (*)(void*, int32_t)>("SoMFFloat_indexOf")(f, 0), 7.0f);

  void* ints = call0("SoMFInt32_create");
  // Setting index 1 of an empty field grows it to two values.
  bind<void (*)(void*, int32_t, int32_t)>("SoMFInt32_set1Value")(ints, 1, -5);
  EXPECT_EQ(bind<int32_t (*)(void*, int32_t)>("SoMFInt32_indexOf")(ints, 1), -5);
  void* shorts = call0("SoMFShort_create");
  // setValue leaves a single value, read at index 0.
  bind<void (*)(void*, int32_t)>("SoMFShort_setValue")(shorts, -3);
  EXPECT_EQ(bind<int32_t (*)(void*, int32_t)>("SoMFShort_indexOf")(shorts, 0), -3);

  // Six floats are two float triples, passed on unchanged.
  void* vecs = call0("SoMFVec3f_create");
  // Start 0 and count 2 take the six floats as two triples: (1, 2, 3) and (4, 5, 6).
  const float six[6] = {1, 2, 3, 4, 5, 6};
  bind<void (*)(void*, int32_t, int32_t, const float*)>("SoMFVec3f_setValues_Array")(vecs, 0, 2,
                                                                                     six);
  EXPECT_EQ(int1("SoMField_getNum", vecs), 2);
  auto vecAt = bind<void* (*)(void*, int32_t)>("SoMFVec3f_indexOf");
  EXPECT_EQ(floats(vecAt(vecs, 1))[0], 4.0f);
  // Elements lie side by side: element 1 starts 3 floats (12 bytes) after element 0.
  EXPECT_EQ(vecAt(vecs, 1), static_cast<const char*>(vecAt(vecs, 0)) + 3 * sizeof(float));
  // getValues from index 1 gives the same address as indexOf(1).
  EXPECT_EQ(bind<void* (*)(void*, int32_t)>("SoMFVec3f_getValues")(vecs, 1), vecAt(vecs, 1));
  void* copy = call1("SoMFVec3f_copy", vecs);
  // The copy compares equal to its source, giving 1.
  EXPECT_EQ(bind<Int2>("SoMFVec3f_isEqual")(vecs, copy), 1);

  // Texts: an array of two text addresses.
  void* texts = call0("SoMFString_create");
  const char* lines[2] = {"first", "second"};
  bind<void (*)(void*, int32_t, int32_t, const char**)>("SoMFString_setValues_SubString")(texts, 0,
                                                                                       2, lines);
  // For the text field, indexOf gives the address of an SbString element, read through
  // SbString_getString.
  void* line = bind<void* (*)(void*, int32_t)>("SoMFString_indexOf")(texts, 1);
  EXPECT_STREQ(static_cast<const char*>(call1("SbString_getString", line)), "second");

  // The index goes before the element.
  void* enums = call0("SoMFEnum_create");
  // Setting index 2 of an empty field grows it to three values.
  bind<void (*)(void*, int32_t, int32_t)>("SoMFEnum_set1Value")(enums, 2, 9);
  EXPECT_EQ(int1("SoMField_getNum", enums), 3);
  EXPECT_EQ(bind<int32_t (*)(void*, int32_t)>("SoMFEnum_indexOf")(enums, 2), 9);

  void* colours = call0("SoMFColor_create");
  // Two HSV triples: (0, 1, 1) is red and (0, 0, 1) is white, so element 1 reads back as (1, 1,
  // 1).
  const float hsv[6] = {0, 1, 1, 0, 0, 1};
  bind<void (*)(void*, int32_t, int32_t, const float*)>("SoMFColor_setHSVValues_Array")(colours, 0,
                                                                                        2, hsv);
  void* white = bind<void* (*)(void*, int32_t)>("SoMFColor_indexOf")(colours, 1);
  EXPECT_EQ(std::vector<float>(floats(white), floats(white) + 3), (std::vector<float>{1, 1, 1}));

  void* rotations = call0("SoMFRotation_create");
  void* axis = bind<void* (*)(float, float, float)>("SbVec3f_create_float")(0, 0, 1);
  bind<void (*)(void*, int32_t, void*, float)>("SoMFRotation_set1Value_AxisAngle")(
      rotations, 0, axis, std::numbers::pi_v<float>);
  // A half turn about z is the quaternion (0, 0, 1, 0).
  EXPECT_NEAR(floats(bind<void* (*)(void*, int32_t)>("SoMFRotation_indexOf")(rotations, 0))[2], 1.0f,
              1e-6);
  // The axis was only an argument and is released at once; the rotation keeps its own value.
  release(axis);

  // Each multiple-value field, whatever its concrete class, is deleted through the base
  // SoMField_delete.
  for (void* p : {f, ints, shorts, vecs, copy, texts, enums, colours, rotations}) {
    bind<Void1>("SoMField_delete")(p);
  }
}

}  // namespace
