// Linearisation as the host reaches it: "line" commands after an integrator
// reset, and the matrix exports of libkinetra.so bound by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_host.h"

namespace {

using kerneltest::Reply;
using kerneltest::SimulatorTest;
using kerneltest::TepoMatrix;

using GetMatrix = void(CALLEE_POPS*)(std::int32_t, TepoMatrix*);
using GetLength = std::int32_t(CALLEE_POPS*)(std::int32_t);
using GetArray = double*(CALLEE_POPS*)(std::int32_t);
using CreateArray = void(CALLEE_POPS*)(std::int32_t, TepoMatrix*);
using SubFromStates = void(CALLEE_POPS*)(std::int32_t, TepoMatrix*);

// The reply given when "line nume" refuses or fails, shared by several tests below.
constexpr const char* kNumeFailed = "FALSE\nerror occured: numerical linearization failed.\n";

// Copies rows * cols values; null data, as the getters write for an empty record, gives an empty
// vector.
std::vector<double> valuesOf(const TepoMatrix& m) {
  if (m.data == nullptr) return {};
  return std::vector<double>(m.data, m.data + m.rows * m.cols);
}

// The values of a "line" "getr" reply (after "TRUE", the empty line and the
// count).
std::vector<double> parseGetr(const std::string& reply) {
  // Anything not starting with "TRUE" and an empty line gives no values.
  std::vector<double> values;
  const char* p = reply.c_str();
  if (std::strncmp(p, "TRUE\n\n", 6) != 0) return values;
  char* end = nullptr;
  // strtol and strtod skip the newlines as leading white space. "TRUE\n\n1\n5.0e-001\n" gives
  // {0.5}, while the array-mode reply "TRUE\n\n" finds no count and yields nothing.
  const long count = std::strtol(p + 6, &end, 10);
  p = end;
  for (long i = 0; i < count; ++i) {
    values.push_back(std::strtod(p, &end));
    p = end;
  }
  return values;
}

class LinearisationHost : public SimulatorTest {
 protected:
  // The total reset after loading is what builds the workspace that "line nume" needs, as the test
  // of another model without a reset shows.
  void resetLinearModel() {
    runAll({pluginCommand("test_linear.so"), "conf time#0#1", "conf inte#2#0.1#0.01#1e-6#1e-6",
            "conf outp#1#linear#y", "exec rese totl"});
  }
  TepoMatrix matrix(const char* exportName) {
    // Starts from -7 sizes and a non-null pointer, so a getter that wrote nothing would not pass
    // as an empty record.
    TepoMatrix m{-7, -7, reinterpret_cast<double*>(this)};
    bind<GetMatrix>(exportName)(handle, &m);
    return m;
  }
};

TEST_F(LinearisationHost, MatricesThroughCommandsAndExports) {
  resetLinearModel();
  // Before the first linearisation the getters write an empty record.
  for (const char* name : {"getAMatrix", "getBMatrix", "getCMatrix", "getDMatrix"}) {
    TepoMatrix m = matrix(name);
    EXPECT_EQ(m.rows, 0) << name;
    EXPECT_EQ(m.cols, 0) << name;
    EXPECT_EQ(m.data, nullptr) << name;
  }
  EXPECT_EQ(run("line getr ph_a").text, "FALSE\nerror occured: object not exist.\n");

  Reply nume = run("line nume");
  ASSERT_EQ(nume.code, 1) << nume.text;
  EXPECT_EQ(nume.text, "TRUE\n\n");

  // Values are listed column by column: A = [[0, 1], [-2, -3]] appears as {0, -2, 1, -3}. Export
  // values must equal the parsed reply exactly.
  struct Case {
    const char* leaf;
    const char* exportName;
    std::int32_t rows, cols;
    std::vector<double> values;
  } cases[] = {
      {"line getr ph_a", "getAMatrix", 2, 2, {0, -2, 1, -3}},
      {"line getr ph_b", "getBMatrix", 2, 1, {0, 1}},
      {"line getr ph_c", "getCMatrix", 1, 2, {1, 0}},
      {"line getr ph_d", "getDMatrix", 1, 1, {0.5}},
  };
  for (const Case& c : cases) {
    const std::vector<double> fromReply = parseGetr(run(c.leaf).text);
    const TepoMatrix m = matrix(c.exportName);
    ASSERT_EQ(m.rows, c.rows) << c.exportName;
    ASSERT_EQ(m.cols, c.cols) << c.exportName;
    const std::vector<double> fromExport = valuesOf(m);
    ASSERT_EQ(fromReply.size(), c.values.size()) << c.leaf;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_NEAR(fromReply[i], c.values[i], 1e-9) << c.leaf << " " << i;
      EXPECT_EQ(fromExport[i], fromReply[i]) << c.exportName << " " << i;
    }
  }

  // In array mode the reply carries no values; the float-array exports do.
  ASSERT_EQ(run("prot fvec arry").code, 1);
  // In array mode the float array holds A's four values, and its pointer is the same as A's data
  // pointer.
  Reply arry = run("line getr ph_a");
  EXPECT_EQ(arry.text, "TRUE\n\n");
  EXPECT_EQ(bind<GetLength>("getSimFloatArrayLen")(handle), 4);
  EXPECT_EQ(bind<GetArray>("getSimFloatArrayResult")(handle), matrix("getAMatrix").data);
  EXPECT_EQ(run("line test ph_a").text, "TRUE\nTRUE\n");
}

TEST_F(LinearisationHost, ExtraInputsAndOutputsThroughConf) {
  resetLinearModel();
  // The command is refused, yet the B matrix computed afterwards has three columns.
  Reply r = run("conf line inpu#2#linear.spring#linear.spring#force#nothing");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, "FALSE\nerror occured: unable to get some input.\n");
  runAll({"conf line outp#1#linear.spring#speed", "conf line vari#0.25", "line nume"});
  // m = 1 + 2 (the input not found keeps its zero column), p = 1 + 1.
  TepoMatrix b = matrix("getBMatrix");
  ASSERT_EQ(b.rows, 2);
  ASSERT_EQ(b.cols, 3);
  // Column by column: the model input gives (0, 1), the found extra input also (0, 1), and the
  // missing one zeros.
  EXPECT_EQ(valuesOf(b), (std::vector<double>{0, 1, 0, 1, 0, 0}));
  // Rows y and speed against states x0 and x1 give the identity.
  EXPECT_EQ(valuesOf(matrix("getCMatrix")), (std::vector<double>{1, 0, 0, 1}));
  // Only D(0,0) = 0.5 is nonzero in the 2 x 3 record.
  EXPECT_EQ(valuesOf(matrix("getDMatrix")), (std::vector<double>{0.5, 0, 0, 0, 0, 0}));
}

TEST_F(LinearisationHost, AnotherModelWithoutResetFailsCleanly) {
  resetLinearModel();
  ASSERT_EQ(run("line nume").code, 1);
  // Kept to check that earlier values stay readable after the model changes.
  const TepoMatrix before = matrix("getAMatrix");
  ASSERT_EQ(run(pluginCommand("test_decay.so")).code, 1);
  // The set went with the linear model; the decay model has no workspace yet.
  EXPECT_EQ(matrix("getAMatrix").data, nullptr);
  Reply r = run("line nume");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, kNumeFailed);
  EXPECT_EQ(run("line test ph_a").text, "FALSE\nerror occured: object not exist.\n");
  // Values handed out earlier stay readable.
  EXPECT_EQ(valuesOf(before).size(), 4u);
  // After a reset the decay model linearises: x' = -k x + u.
  runAll({"conf outp#1#decay#y", "exec rese totl", "line nume"});
  const std::vector<double> a = valuesOf(matrix("getAMatrix"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NEAR(a[0], -1.0, 1e-9);
}

TEST_F(LinearisationHost, RefusedWhileAWorkerRuns) {
  // The large end time keeps the started run going while "line nume" is sent; after "exec stop"
  // the same command succeeds.
  runAll({pluginCommand("test_linear.so"), "conf time#0#1000000",
          "conf inte#2#0.1#0.01#1e-6#1e-6", "conf outp#1#linear#y", "conf datf#-#ASCII",
          "exec star"});
  EXPECT_EQ(run("line nume").text, kNumeFailed);
  runAll({"exec stop", "line nume"});
}

TEST_F(LinearisationHost, FloatArraysAndStateDifferences) {
  auto create = bind<CreateArray>("createFloatArrayInTepoMatrix");
  auto subtract = bind<SubFromStates>("subTepoMatrixFromStates");
  EXPECT_EQ(bind<GetLength>("getSimFloatArrayLen")(handle), 0);
  EXPECT_EQ(bind<GetArray>("getSimFloatArrayResult")(handle), nullptr);

  TepoMatrix m{2, 1, nullptr};
  // Counts 0 and -1 leave the record without data; a count of 2 allocates and keeps the rows and
  // columns as given.
  for (std::int32_t count : {0, -1}) {
    create(count, &m);
    EXPECT_EQ(m.data, nullptr) << count;
  }
  create(2, &m);
  ASSERT_NE(m.data, nullptr);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 1);
  create(2, nullptr);  // no record: nothing happens

  // test_linear starts at x = (1, 0).
  ASSERT_EQ(run(pluginCommand("test_linear.so")).code, 1);
  m.data[0] = 0.25;
  m.data[1] = 0.5;
  // Each entry becomes the state minus the entry: 1 - 0.25 = 0.75 and 0 - 0.5 = -0.5.
  subtract(handle, &m);
  EXPECT_EQ(valuesOf(m), (std::vector<double>{0.75, -0.5}));
  // A record of another size, a record without values and a bad handle
  // change nothing.
  TepoMatrix wrong{1, 1, m.data};
  subtract(handle, &wrong);
  TepoMatrix negative{-1, -2, m.data};
  subtract(handle, &negative);
  subtract(handle + 100000, &m);
  EXPECT_EQ(valuesOf(m), (std::vector<double>{0.75, -0.5}));
  TepoMatrix empty{2, 1, nullptr};
  subtract(handle, &empty);
  subtract(handle, nullptr);

  TepoMatrix untouched{5, 5, m.data};
  // An unknown handle leaves the record's sizes as they were.
  bind<GetMatrix>("getAMatrix")(handle + 100000, &untouched);
  EXPECT_EQ(untouched.rows, 5);
  EXPECT_EQ(bind<GetLength>("getSimFloatArrayLen")(handle + 100000), 0);
}

}  // namespace
