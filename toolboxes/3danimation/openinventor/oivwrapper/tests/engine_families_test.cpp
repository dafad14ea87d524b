// Engine exports where they depart from plain forwarding: the calculator's
// selectors by letter and name, the output setters, and the engine-output
// exports on a connected output.
#include <Inventor/engines/SoCalculator.h>
#include <Inventor/engines/SoComposeVec3f.h>
#include <Inventor/engines/SoCounter.h>
#include <Inventor/fields/SoMFFloat.h>
#include <Inventor/fields/SoMFVec3f.h>
#include <Inventor/lists/SoFieldList.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include "family_support.h"

namespace {

using familytest::Held;

// Registered during static initialisation, so the environment is in place before any test runs;
// the variable exists only to make that call.
[[maybe_unused]] testing::Environment* const started =
    testing::AddGlobalTestEnvironment(new familytest::LibraryStarted);

// Lowercase 'a' to 'h' select the float inputs and uppercase 'A' to 'H' the vector inputs; the
// letter past each range ('i', 'I'), the character just before it ('`', '@'), zero and the other
// case all give null.
TEST(Calculator, LettersSelectTheFloatAndVectorInputs) {
  Held<SoCalculator> calc(SoCalculator_create());
  EXPECT_EQ(SoCalculator_getMFFloat(calc, 'a'), &calc->a);
  EXPECT_EQ(SoCalculator_getMFFloat(calc, 'h'), &calc->h);
  EXPECT_EQ(SoCalculator_getMFVec3f(calc, 'A'), &calc->A);
  EXPECT_EQ(SoCalculator_getMFVec3f(calc, 'H'), &calc->H);
  for (int32_t letter : {int32_t{'i'}, int32_t{'A'}, int32_t{0}, int32_t{'`'}}) {
    EXPECT_EQ(SoCalculator_getMFFloat(calc, letter), nullptr) << letter;
  }
  for (int32_t letter : {int32_t{'h'}, int32_t{'I'}, int32_t{'@'}, int32_t{0}}) {
    EXPECT_EQ(SoCalculator_getMFVec3f(calc, letter), nullptr) << letter;
  }

  // A letter outside the range ('z') or of the wrong case ('C') writes none of the eight float
  // inputs, which the loop checks by finding 4 in none of them.
  SoMFFloat values;
  values.setValue(4.0f);
  SoCalculator_setMFFloat(calc, 'z', &values);
  SoCalculator_setMFFloat(calc, 'C', &values);
  for (SoMFFloat* input : {&calc->a, &calc->b, &calc->c, &calc->d, &calc->e, &calc->f, &calc->g,
                           &calc->h}) {
    EXPECT_EQ(input->find(4.0f), -1);
  }
  SoCalculator_setMFFloat(calc, 'c', &values);
  ASSERT_EQ(calc->c.getNum(), 1);
  EXPECT_EQ(calc->c[0], 4.0f);

  SoMFVec3f vectors;
  vectors.setValue(SbVec3f(1, 2, 3));
  // A lowercase letter does not select a vector input, so 'b' leaves B without the value; only 'B'
  // copies the one vector in.
  SoCalculator_setMFVec3f(calc, 'b', &vectors);
  EXPECT_EQ(calc->B.find(SbVec3f(1, 2, 3)), -1);
  SoCalculator_setMFVec3f(calc, 'B', &vectors);
  ASSERT_EQ(calc->B.getNum(), 1);
  EXPECT_EQ(calc->B[0], SbVec3f(1, 2, 3));
}

// Output names must match exactly: a different case, a shorter name, a trailing space or the empty
// string each give null.
TEST(Calculator, OutputsAreSelectedByTheirExactNames) {
  Held<SoCalculator> calc(SoCalculator_create());
  const struct {
    const char* name;
    SoEngineOutput* expected;
  } cases[] = {{"oa", &calc->oa}, {"od", &calc->od}, {"oC", &calc->oC}, {"oc", &calc->oc},
               {"oD", &calc->oD}, {"OA", nullptr},   {"o", nullptr},    {"oa ", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(SoCalculator_getSoEngineOutput(calc, c.name), c.expected) << c.name;
  }
  // The output setter exists with its three words and changes nothing.
  const SbBool enabled = calc->oa.isEnabled();
  // The setter takes three integers and no engine, so the test can only check that the enabled
  // state of an output is the same before and after.
  SoCalculator_setSoEngineOutput(1, 2, 3);
  EXPECT_EQ(calc->oa.isEnabled(), enabled);
}

class ConnectedOutput : public testing::Test {
 protected:
  // The connection is made here, so each test starts with the engine's vector output feeding one
  // field, the coordinates' point.
  ConnectedOutput() : engine(SoComposeVec3f_create()), coords(SoCoordinate3_create()) {
    coords->point.connectFrom(&engine->vector);
  }
  Held<SoComposeVec3f> engine;
  Held<SoCoordinate3> coords;
};

TEST_F(ConnectedOutput, OutputExportsReportTheConnection) {
  SoEngineOutput* out = &engine->vector;
  EXPECT_EQ(SoComposeVec3f_getVector(engine), out);
  EXPECT_EQ(SoEngineOutput_getNumConnections(out), 1);
  EXPECT_EQ(SoEngineOutput_getField(out, 0), &coords->point);
  EXPECT_EQ(SoEngineOutput_getContainer(out), engine.get());
  SoFieldList fields;
  EXPECT_EQ(SoEngineOutput_getForwardConnections(out, &fields), 1);
  EXPECT_EQ(fields[0], &coords->point);

  // The connection type comes back as a block of its own, which releaseBlock frees and reports as
  // released.
  void* type = SoEngineOutput_getConnectionType(out);
  EXPECT_EQ(*static_cast<SoType*>(type), SoMFVec3f::getClassTypeId());
  EXPECT_TRUE(scenebridge::releaseBlock(type));

  SoEngineOutput_enable(out, 0);
  EXPECT_EQ(SoEngineOutput_isEnabled(out), 0);
  SoEngineOutput_enable(out, 1);
  EXPECT_EQ(SoEngineOutput_isEnabled(out), 1);

  SbName name;
  // The output's name is written into `name`, and looking the output up by that name gives the
  // same output back.
  EXPECT_EQ(SoEngine_getOutputName(engine, out, &name), 1);
  EXPECT_EQ(name, SbName("vector"));
  EXPECT_EQ(SoEngine_getOutput(engine, &name), out);
}

TEST_F(ConnectedOutput, AssigningAnOutputKeepsItsEngineAndConnections) {
  SoEngineOutput* out = &engine->vector;
  // Assigning an output to itself must leave its single connection and its engine as they were.
  SoComposeVec3f_setVector(engine, out);  // itself: unchanged
  EXPECT_EQ(out->getNumConnections(), 1);
  EXPECT_EQ(out->getContainer(), engine.get());

  Held<SoComposeVec3f> other(SoComposeVec3f_create());
  other->vector.enable(FALSE);
  // Assigning another engine's output copies only its enabled flag: the connection and the
  // container stay with this engine, and the other output gains no connection.
  SoComposeVec3f_setVector(engine, &other->vector);
  EXPECT_FALSE(out->isEnabled());
  EXPECT_EQ(out->getNumConnections(), 1);
  EXPECT_EQ((*out)[0], &coords->point);
  EXPECT_EQ(out->getContainer(), engine.get());
  EXPECT_EQ(other->vector.getNumConnections(), 0);
  // Enabled again so that the evaluation below writes to the connected field.
  out->enable(TRUE);

  // The connected field follows the engine's inputs.
  SoMFFloat x;
  x.setValue(3.0f);
  // With only x set to 3, the composed vector is (3, 0, 0): y and z keep their default of 0.
  SoComposeVec3f_setX(engine, &x);
  ASSERT_EQ(coords->point.getNum(), 1);
  EXPECT_EQ(coords->point[0], SbVec3f(3, 0, 0));
}

// Deleting null does nothing; an output with no engine and no connections is simply destroyed.
TEST(EngineOutputs, DeleteIgnoresNullAndDestroysAFreeOutput) {
  SoEngineOutput_delete(nullptr);
  SoEngineOutput_delete(new SoEngineOutput);
}

TEST(Engines, LookupByNameReadsOnlyTheName) {
  Held<SoCounter> counter(SoCounter_create());
  counter->setName("familyCounter");
  SbName name("familyCounter");
  // The first argument is a large value that the lookup must not depend on; only the name picks
  // the counter.
  EXPECT_EQ(SoEngine_getByName(0x7fffffff, &name), counter.get());
  void* type = SoCounter_getTypeId(counter);
  EXPECT_EQ(*static_cast<SoType*>(type), SoCounter::getClassTypeId());
  scenebridge::releaseBlock(type);
  EXPECT_EQ(SoCounter_getEngineOutput(counter), &counter->output);
  // The name is cleared so that no later lookup by this name finds the counter.
  counter->setName("");
}

}  // namespace
