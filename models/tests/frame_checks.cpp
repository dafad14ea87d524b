/*
 * Parameterized checks run against one plugin library per test parameter: its exported symbols,
 * the descriptor its model entry point returns, the block tree and variable tables that descriptor
 * points at, and how its entry points behave. Every test builds its own LoadedPlugin from the
 * parameter's file, reads the descriptor through d(), and reaches table storage through length,
 * table and value. Sentinels and fixed bit patterns are written into stores before a call, so bit
 * comparisons afterwards show whether the call wrote them. The flags-word checks rely on evalND
 * copying the caller's state vector into the States table, so poisoned states reveal whether
 * evalND ran.
 */
#include "frame_checks.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exported_symbols.h"
#include "plugin_harness.h"

namespace plugintest {
namespace {

using ::testing::ElementsAreArray;

// Turns each double into its 64-bit pattern, so comparisons tell -0.0 from 0.0 and treat a
// NaN-like sentinel as equal to itself.
std::vector<uint64_t> bits(const std::vector<double>& v) {
  std::vector<uint64_t> b;
  for (double d : v) b.push_back(std::bit_cast<uint64_t>(d));
  return b;
}

// Writes the sentinel into every States entry. statesPoisoned later shows whether any entry was
// overwritten, which is how the flag checks see evalND run.
void poisonStates(const LoadedPlugin& m) {
  for (int32_t i = 0; i < m.d().stateCount; ++i) m.value(Table::States, i) = sentinel();
}

// True only if every state still holds the sentinel. With zero states it returns true.
bool statesPoisoned(const LoadedPlugin& m) {
  for (int32_t i = 0; i < m.d().stateCount; ++i)
    if (!isSentinel(m.value(Table::States, i))) return false;
  return true;
}

TEST_P(PluginFrame, ExportsExactlyModelAndTepoGetVersion) {
  LoadedPlugin m(GetParam().file);
  EXPECT_EQ(testsupport::exportedSymbols(m.library().path()),
            (std::set<std::string>{"model", "TepoGetVersion"}));
  auto version = m.library().bind<TepoGetVersionFn>("TepoGetVersion");
  EXPECT_STREQ(version(), "$Revision: 3.5 $");
  // Both calls must return the same pointer, not just equal text.
  EXPECT_EQ(version(), version());
  // model() must return the very descriptor the harness reads, so every entry point's effects show
  // through m.d().
  EXPECT_EQ(m.modelExport()(), &m.d()) << "model returns one static descriptor";
}

TEST_P(PluginFrame, DescriptorIsConsistent) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  ASSERT_GE(d.blockCount, 1);
  ASSERT_NE(d.blocks, nullptr);
  ASSERT_NE(d.name, nullptr);
  // The descriptor's name must match the root block's name.
  EXPECT_STREQ(d.name, d.blocks[0].name);
  for (int32_t count : {d.parameterCount, d.inputCount, d.reservedCount1, d.reservedCount2,
                        d.outputCount, d.reservedCount3, d.reservedCount4,
                        d.discreteStoreCount, d.continuousStoreCount, d.stateCount})
    EXPECT_GE(count, 0);
  // Declared counts may fall short of the parameter, input and output tables, but the state count
  // must match the States table exactly.
  EXPECT_LE(d.parameterCount, m.length(Table::Parameters));
  EXPECT_LE(d.inputCount, m.length(Table::Inputs));
  EXPECT_LE(d.outputCount, m.length(Table::Outputs));
  EXPECT_EQ(d.stateCount, m.length(Table::States));
  // Every entry point must be present, even the ones a later test expects to do nothing. The
  // streamed index is the position in this list.
  const void* entries[] = {
      reinterpret_cast<const void*>(d.init),      reinterpret_cast<const void*>(d.init_chan),
      reinterpret_cast<const void*>(d.init_p),    reinterpret_cast<const void*>(d.set_p),
      reinterpret_cast<const void*>(d.init_s),    reinterpret_cast<const void*>(d.get_s),
      reinterpret_cast<const void*>(d.set_s),     reinterpret_cast<const void*>(d.init_q),
      reinterpret_cast<const void*>(d.get_q0),    reinterpret_cast<const void*>(d.set_q0),
      reinterpret_cast<const void*>(d.get_q),     reinterpret_cast<const void*>(d.set_q),
      reinterpret_cast<const void*>(d.init_x),    reinterpret_cast<const void*>(d.reset_p),
      reinterpret_cast<const void*>(d.reset_u),   reinterpret_cast<const void*>(d.evalND),
      reinterpret_cast<const void*>(d.evalD),     reinterpret_cast<const void*>(d.evalS),
      reinterpret_cast<const void*>(d.outputsND), reinterpret_cast<const void*>(d.outputsD),
      reinterpret_cast<const void*>(d.update)};
  for (std::size_t i = 0; i < std::size(entries); ++i)
    EXPECT_NE(entries[i], nullptr) << "entry point " << i;
  // A table may be null only when it is empty.
  for (Table t : kAllTables) {
    if (m.length(t) > 0) {
      EXPECT_NE(m.table(t), nullptr) << tableName(t);
    }
  }
  EXPECT_EQ(d.reservedPointer1, nullptr);
  EXPECT_EQ(d.reservedPointer2, nullptr);
}

// Block 0 is the root; every other block is the child of exactly one block;
// each table is ordered by a depth-first walk (a block's own entries, then its
// children's subtrees in order), and empty blocks record the walk's running
// position. Child groups are laid out group by group in the same walk. A
// leaf's firstChild is never read.
TEST_P(PluginFrame, BlockTreeIsWalkedDepthFirst) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  for (int32_t b = 0; b < d.blockCount; ++b) {
    const BlockEntry& e = d.blocks[b];
    ASSERT_NE(e.name, nullptr) << "block " << b;
    EXPECT_GT(std::strlen(e.name), 0u) << "block " << b;
    ASSERT_GE(e.childCount, 0) << "block " << b;
    if (e.childCount > 0) {
      // At least 1 because block 0 is the root and cannot be a child. The end bound keeps the
      // whole child group inside the blocks array.
      ASSERT_GE(e.firstChild, 1) << "block " << b;
      ASSERT_LE(e.firstChild + e.childCount, d.blockCount) << "block " << b;
    }
    for (Table t : kAllTables) {
      Range r = blockRange(e, t);
      EXPECT_GE(r.count, 0) << "block " << b << " " << tableName(t);
      EXPECT_GE(r.first, 0) << "block " << b << " " << tableName(t);
      EXPECT_LE(r.first + r.count, m.length(t)) << "block " << b << " " << tableName(t);
    }
  }

  // visits counts arrivals at each block, position holds per table the index the walk expects
  // next, and nextGroup is where the next child group must begin.
  std::vector<int> visits(static_cast<std::size_t>(d.blockCount), 0);
  std::map<Table, int32_t> position;
  int32_t nextGroup = 1;
  std::function<void(int32_t)> walk = [&](int32_t b) {
    ++visits[static_cast<std::size_t>(b)];
    // Stopping at the second visit keeps a cycle from recursing forever. The visit-count check
    // after the walk still reports it.
    if (visits[static_cast<std::size_t>(b)] > 1) return;  // a cycle or a shared child
    const BlockEntry& e = d.blocks[b];
    for (Table t : kAllTables) {
      Range r = blockRange(e, t);
      // Empty blocks are checked too, so their first must equal the running position even though
      // they add nothing.
      EXPECT_EQ(r.first, position[t]) << "block " << b << " (" << e.name << ") " << tableName(t);
      position[t] += r.count;
    }
    if (e.childCount <= 0) return;
    // Example: if the root has children 1..2 and block 1 has children 3..4, the root moves
    // nextGroup to 3, and block 1 must then have firstChild 3, which moves it to 5.
    EXPECT_EQ(e.firstChild, nextGroup) << "children of block " << b << " out of group order";
    nextGroup = e.firstChild + e.childCount;
    for (int32_t c = 0; c < e.childCount; ++c) walk(e.firstChild + c);
  };
  walk(0);
  // Every group must have been consumed, so the groups tile blocks 1 through blockCount-1 with no
  // gap.
  EXPECT_EQ(nextGroup, d.blockCount);
  for (int32_t b = 0; b < d.blockCount; ++b)
    EXPECT_EQ(visits[static_cast<std::size_t>(b)], 1) << "block " << b << " visited";
  for (Table t : kAllTables) {
    EXPECT_EQ(position[t], m.length(t)) << tableName(t);
    // This check is independent of the walk: the largest block end must equal the table length, so
    // no trailing entry lies outside every block.
    int32_t end = 0;
    for (int32_t b = 0; b < d.blockCount; ++b) {
      Range r = blockRange(d.blocks[b], t);
      end = std::max(end, r.first + r.count);
    }
    EXPECT_EQ(end, m.length(t)) << "largest first + count of " << tableName(t);
  }
}

// Entry i of a table addresses element i of that table's store; stores of
// different tables do not overlap; names are unique per block and table.
TEST_P(PluginFrame, VariableEntriesAddressTheirStores) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  // Half-open address range of one store, with a label for failure messages.
  struct Span {
    const double* begin;
    const double* end;
    std::string what;
  };
  std::vector<Span> spans;
  for (Table t : kAllTables) {
    const int32_t n = m.length(t);
    if (n == 0) continue;
    const VariableEntry* e = m.table(t);
    // Parameters and states share one kind. Inputs and outputs each have their own.
    const int32_t kind = t == Table::Outputs  ? VARIABLE_KIND_OUTPUT
                         : t == Table::Inputs ? VARIABLE_KIND_INPUT
                                              : VARIABLE_KIND_PARAMETER_OR_STATE;
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(std::string(tableName(t)) + " entry " + std::to_string(i));
      ASSERT_NE(e[i].name, nullptr);
      EXPECT_GT(std::strlen(e[i].name), 0u);
      ASSERT_NE(e[i].unit, nullptr);
      EXPECT_EQ(e[i].kind, kind);
      // Each value pointer must be the base plus i, so a table's values form one contiguous array
      // in entry order.
      EXPECT_EQ(e[i].value, e[0].value + i);
      if (t == Table::Outputs) {
        EXPECT_EQ(e[i].defaultValue, nullptr);
      } else {
        // Outputs carry no defaults. Every other table needs its own contiguous default array,
        // laid out like its values.
        ASSERT_NE(e[0].defaultValue, nullptr);
        EXPECT_EQ(e[i].defaultValue, e[0].defaultValue + i);
      }
    }
    spans.push_back({e[0].value, e[0].value + n, std::string(tableName(t)) + " values"});
    if (t != Table::Outputs)
      spans.push_back(
          {e[0].defaultValue, e[0].defaultValue + n, std::string(tableName(t)) + " defaults"});
    // Names only need to be unique within one block's range. The same name may appear in different
    // blocks.
    for (int32_t b = 0; b < d.blockCount; ++b) {
      Range r = blockRange(d.blocks[b], t);
      std::set<std::string> names;
      for (int32_t i = r.first; i < r.first + r.count; ++i)
        EXPECT_TRUE(names.insert(e[i].name).second)
            << "duplicate " << tableName(t) << " name " << e[i].name << " in block " << b;
    }
  }
  // Two spans are disjoint when one ends at or before the other begins, so adjacent stores pass.
  for (std::size_t a = 0; a < spans.size(); ++a)
    for (std::size_t b = a + 1; b < spans.size(); ++b)
      EXPECT_TRUE(spans[a].end <= spans[b].begin || spans[b].end <= spans[a].begin)
          << spans[a].what << " overlap " << spans[b].what;
}

TEST_P(PluginFrame, StartSequenceSetsDefaults) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  // Inputs, states and x are poisoned first, so every default seen afterwards must have been
  // written by start.
  for (Table t : {Table::Inputs, Table::States})
    for (int32_t i = 0; i < m.length(t); ++i) m.value(t, i) = sentinel();
  m.x.assign(m.x.size(), sentinel());
  m.start();
  for (int32_t i = 0; i < m.length(Table::Inputs); ++i)
    EXPECT_TRUE(sameBits(m.value(Table::Inputs, i), *m.table(Table::Inputs)[i].defaultValue))
        << "input " << i;
  for (int32_t i = 0; i < d.stateCount; ++i) {
    const double initial = *m.table(Table::States)[i].defaultValue;
    EXPECT_TRUE(sameBits(m.value(Table::States, i), initial)) << "state " << i;
    // start must also copy each initial state into the kernel vector x.
    EXPECT_TRUE(sameBits(m.x[static_cast<std::size_t>(i)], initial)) << "state " << i;
  }
}

// init_p fills exactly the external parameters; set_p takes them over.
TEST_P(PluginFrame, ExternalParametersCrossByValue) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  const auto np = static_cast<std::size_t>(d.parameterCount);
  // Four sentinel slots past parameterCount catch writes beyond the external parameters.
  std::vector<double> p(np + 4, sentinel());
  // With no parameters, a null pointer is what the plugin receives.
  d.init_p(np == 0 ? nullptr : p.data());
  for (std::size_t i = 0; i < np; ++i)
    EXPECT_TRUE(sameBits(p[i], *m.table(Table::Parameters)[i].defaultValue)) << "parameter " << i;
  for (std::size_t i = np; i < p.size(); ++i) EXPECT_TRUE(isSentinel(p[i])) << "past np: " << i;

  // Writes 3, 4, 5 and so on, which set_p must copy into the parameter store unchanged.
  for (std::size_t i = 0; i < np; ++i) p[i] = 3.0 + static_cast<double>(i);
  d.set_p(np == 0 ? nullptr : p.data());
  for (std::size_t i = 0; i < np; ++i)
    EXPECT_EQ(m.value(Table::Parameters, static_cast<int32_t>(i)), 3.0 + static_cast<double>(i));
}

// reset_p brings every parameter, coupled copies included, to its own
// default; set_p and every evalND run the couplings again.
TEST_P(PluginFrame, CouplingsFollowSetPAndEvalND) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  m.start();
  // Each coupling is a (copy, source) pair of parameter indices from the test parameter.
  const auto& couplings = GetParam().couplings;
  auto par = [&](int32_t i) -> double& { return m.value(Table::Parameters, i); };
  for (auto [copy, source] : couplings) EXPECT_EQ(par(copy), par(source)) << "after start";

  d.reset_p();
  for (int32_t i = 0; i < m.length(Table::Parameters); ++i)
    EXPECT_TRUE(sameBits(par(i), *m.table(Table::Parameters)[i].defaultValue))
        << "parameter " << i << " after reset_p";

  // pv is the parameter store itself, so this round trip writes defaults out and back. set_p must
  // then rerun the couplings that reset_p undid.
  d.init_p(m.pv());
  d.set_p(m.pv());
  for (auto [copy, source] : couplings) EXPECT_EQ(par(copy), par(source)) << "after set_p";

  // A source written through its entry reaches the copy at the next evalND;
  // a copy written through its entry lasts only until then.
  for (auto [copy, source] : couplings) {
    // Example: a source of 1.5 becomes 4.0, and the copy's -12345 must be replaced by 4.0 at
    // evalND.
    par(source) = par(source) * 2.0 + 1.0;
    par(copy) = -12345.0;
  }
  // evalND works on a copy, so m.x keeps the started state.
  std::vector<double> x = m.x;
  EvaluationFlags word = 0;
  d.evalND(LoadedPlugin::data(x), GetParam().time, 0.0, &word);
  for (auto [copy, source] : couplings) EXPECT_EQ(par(copy), par(source)) << "after evalND";
}

// The lifecycle, store and update entry points leave the kernel's vectors
// and every model value as they were.
TEST_P(PluginFrame, EmptyEntryPointsChangeNothing) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  m.start();
  // Evaluating outputs first puts computed outputs into the snapshot, so any later change by the
  // empty entry points would show.
  m.evaluateOutputs(m.x, GetParam().time);
  const std::vector<uint64_t> before = bits(m.snapshot());
  // q and s get recognizable patterns that none of these entry points may overwrite.
  m.q.assign(m.q.size(), sentinel());
  m.s.assign(m.s.size(), 0x5a5a5a5a);
  for (auto fn : {d.init_q, d.get_q0, d.set_q0, d.get_q, d.set_q}) fn(m.qv());
  for (auto fn : {d.init_s, d.get_s, d.set_s}) fn(m.sv());
  for (int32_t phase : {MODEL_PHASE_LOADED, MODEL_PHASE_RESET, MODEL_PHASE_UNLOAD}) {
    // Each init phase is given a path string. None of the three calls may change any value.
    ModelInitInfo info{phase, "some/where"};
    d.init(&info);
  }
  d.init_chan();
  d.update();
  for (double v : m.q) EXPECT_TRUE(isSentinel(v));
  for (int32_t v : m.s) EXPECT_EQ(v, 0x5a5a5a5a);
  EXPECT_THAT(bits(m.snapshot()), ElementsAreArray(before));
}

// After evalND the caller's state vector holds exactly what it held, and
// the model's states hold the same bits.
TEST_P(PluginFrame, EvalNDCopiesStatesAndKeepsTheCallersVector) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  m.start();
  std::vector<double> x = m.x;
  // Distinct values near the initial state; a signed zero and a subnormal
  // must survive too.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += 1e-3 * static_cast<double>(i);
  // Applies only to an element that is exactly zero, since -0.0 == 0.0 and only the bit check
  // tells them apart.
  if (x.size() > 0 && x[0] == 0.0) x[0] = -0.0;
  if (x.size() > 1) x[1] = 1e-310;
  const std::vector<uint64_t> given = bits(x);
  EvaluationFlags word = 0;
  d.evalND(LoadedPlugin::data(x), GetParam().time, 0.0, &word);
  // Compared bitwise, so evalND must not write to the caller's vector at all, not even equal
  // values.
  EXPECT_THAT(bits(x), ElementsAreArray(given));
  for (int32_t i = 0; i < d.stateCount; ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(m.value(Table::States, i)),
              given[static_cast<std::size_t>(i)])
        << "state " << i;
}

// The flags word: each entry point ORs in its own bit, a stage whose bit is
// set is not run again, and output entry points set no bit of their own. A
// run of evalND is seen by the state copy it makes.
TEST_P(PluginFrame, EvaluationFlagsProtocol) {
  LoadedPlugin m(GetParam().file);
  const ModelDescriptor& d = m.d();
  // Without states there is nothing to poison, so whether evalND ran could not be seen.
  ASSERT_GT(d.stateCount, 0) << "the checks observe evalND through the state copy";
  m.start();
  const double t = GetParam().time;
  std::vector<double> x = m.x;
  std::vector<double> dx(x.size(), sentinel());
  double* xv = LoadedPlugin::data(x);
  // Set on the way in, this bit must come back unchanged.
  constexpr EvaluationFlags kForeign = 1 << 20;  // a bit no entry point owns

  struct Case {
    const char* what;
    EvaluationFlags given;
    std::function<void(EvaluationFlags*)> call;
    EvaluationFlags expected;
    bool runsEvalND;
  };
  // From the expected words: evalND owns 2, evalD 4 and evalS 8, and a fresh stage also runs the
  // earlier stages whose bits are clear. evalD fresh gives 2|4 = 6, evalS fresh gives 14, and a
  // given 16 passes through, giving 30. Outputs entry points add only the bits of the stages they
  // run.
  const std::vector<Case> cases = {
      {"evalND", 0, [&](EvaluationFlags* f) { d.evalND(xv, t, 0.0, f); }, 2, true},
      {"evalD fresh", 0, [&](EvaluationFlags* f) { d.evalD(xv, m.uv(), t, 0.0, f); }, 6, true},
      {"evalD after evalND", 2,
       [&](EvaluationFlags* f) { d.evalD(xv, m.uv(), t, 0.0, f); }, 6, false},
      {"evalS fresh", 0,
       [&](EvaluationFlags* f) { d.evalS(dx.data(), xv, m.uv(), t, 0.0, f); }, 14, true},
      {"evalS fresh in a step", 16,
       [&](EvaluationFlags* f) { d.evalS(dx.data(), xv, m.uv(), t, 0.0, f); }, 30, true},
      {"evalS after evalD", 6,
       [&](EvaluationFlags* f) { d.evalS(dx.data(), xv, m.uv(), t, 0.0, f); }, 14, false},
      {"outputsND fresh", 0, [&](EvaluationFlags* f) { d.outputsND(m.yv(), xv, t, 0.0, f); }, 2,
       true},
      {"outputsND after evalS", 14 | 16,
       [&](EvaluationFlags* f) { d.outputsND(m.yv(), xv, t, 0.0, f); }, 14 | 16, false},
      {"outputsD fresh", 0,
       [&](EvaluationFlags* f) { d.outputsD(m.yv(), xv, m.uv(), t, 0.0, f); }, 6, true},
      {"outputsD after evalND", 2,
       [&](EvaluationFlags* f) { d.outputsD(m.yv(), xv, m.uv(), t, 0.0, f); }, 6, false},
      {"outputsD after evalD", 4,
       [&](EvaluationFlags* f) { d.outputsD(m.yv(), xv, m.uv(), t, 0.0, f); }, 4, false},
  };
  for (const Case& c : cases) {
    for (EvaluationFlags extra : {0, kForeign}) {
      SCOPED_TRACE(std::string(c.what) + (extra != 0 ? " with a foreign bit" : ""));
      // States are re-poisoned for every case, so runsEvalND reflects only this call.
      poisonStates(m);
      EvaluationFlags word = c.given | extra;
      c.call(&word);
      EXPECT_EQ(word, c.expected | extra);
      EXPECT_EQ(!statesPoisoned(m), c.runsEvalND);
    }
  }

  // One sequence on one word runs each stage once; evalS writes every
  // derivative and outputsND the external outputs.
  EvaluationFlags word = EVAL_FLAG_IN_STEP;
  d.evalND(xv, t, 0.0, &word);
  // Poisoning after the first evalND makes any later rerun of it visible.
  poisonStates(m);
  d.evalD(xv, m.uv(), t, 0.0, &word);
  dx.assign(dx.size(), sentinel());
  d.evalS(dx.data(), xv, m.uv(), t, 0.0, &word);
  // y is poisoned so the final check proves outputsND wrote each external output.
  m.y.assign(m.y.size(), sentinel());
  d.outputsND(m.yv(), xv, t, 0.0, &word);
  d.outputsD(m.yv(), xv, m.uv(), t, 0.0, &word);
  EXPECT_TRUE(statesPoisoned(m)) << "a stage ran twice";
  // All four bits remain set after the sequence, and no other bit is added.
  EXPECT_EQ(word, 2 | 4 | 8 | 16);
  for (std::size_t i = 0; i < dx.size(); ++i) EXPECT_FALSE(isSentinel(dx[i])) << "dx " << i;
  // Each external output must carry exactly the bits held in the model's Outputs table.
  for (std::size_t i = 0; i < m.y.size(); ++i)
    EXPECT_TRUE(sameBits(m.y[i], m.value(Table::Outputs, static_cast<int32_t>(i))))
        << "y " << i;
}

}  // namespace
}  // namespace plugintest
