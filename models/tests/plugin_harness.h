// Drives a model plug-in the way the kernel does: loads it by file name,
// binds `model` by name and reaches everything through the descriptor. Used
// by the generic frame checks and by each model's own checks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace plugintest {

enum class Table { Parameters, Inputs, Outputs, States };
inline constexpr Table kAllTables[] = {Table::Parameters, Table::Inputs, Table::Outputs,
                                       Table::States};

inline const char* tableName(Table t) {
  switch (t) {
    case Table::Parameters: return "parameters";
    case Table::Inputs: return "inputs";
    case Table::Outputs: return "outputs";
    case Table::States: return "states";
  }
  return "?";
}

// A quiet NaN with a payload no model computes: marks values a call must not
// touch (compare bit patterns, never values).
inline double sentinel() { return std::bit_cast<double>(UINT64_C(0x7ff80000deadbeef)); }
inline bool isSentinel(double v) { return std::bit_cast<uint64_t>(v) == UINT64_C(0x7ff80000deadbeef); }
inline bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// A block's own entries of one table: indices first .. first + count - 1.
struct Range {
  int32_t count;
  int32_t first;
};

inline Range blockRange(const BlockEntry& b, Table t) {
  switch (t) {
    case Table::Parameters: return {b.parameterCount, b.firstParameter};
    case Table::Inputs: return {b.inputCount, b.firstInput};
    case Table::Outputs: return {b.outputCount, b.firstOutput};
    case Table::States: return {b.stateCount, b.firstState};
  }
  return {0, 0};
}

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& file)
      : lib_(file), model_(lib_.bind<ModelExportFn>("model")), d_(*model_()) {
    p.assign(static_cast<std::size_t>(d_.parameterCount), 0.0);
    u.assign(static_cast<std::size_t>(d_.inputCount), 0.0);
    y.assign(static_cast<std::size_t>(d_.outputCount), 0.0);
    x.assign(static_cast<std::size_t>(d_.stateCount), 0.0);
    q.assign(static_cast<std::size_t>(d_.continuousStoreCount), 0.0);
    s.assign(static_cast<std::size_t>(d_.discreteStoreCount), 0);
  }

  const testsupport::HostLibrary& library() const { return lib_; }
  ModelExportFn modelExport() const { return model_; }
  const ModelDescriptor& d() const { return d_; }

  // The kernel passes null for a vector whose count is 0.
  double* pv() { return p.empty() ? nullptr : p.data(); }
  double* uv() { return u.empty() ? nullptr : u.data(); }
  double* yv() { return y.empty() ? nullptr : y.data(); }
  double* qv() { return q.empty() ? nullptr : q.data(); }
  int32_t* sv() { return s.empty() ? nullptr : s.data(); }
  static double* data(std::vector<double>& v) { return v.empty() ? nullptr : v.data(); }

  const VariableEntry* table(Table t) const {
    switch (t) {
      case Table::Parameters: return d_.parameters;
      case Table::Inputs: return d_.inputs;
      case Table::Outputs: return d_.outputs;
      case Table::States: return d_.states;
    }
    return nullptr;
  }

  // Table length as the kernel derives it: the sum of the blocks' counts.
  int32_t length(Table t) const {
    int32_t n = 0;
    for (int32_t b = 0; b < d_.blockCount; ++b) n += blockRange(d_.blocks[b], t).count;
    return n;
  }

  // Block index of a dotted path from block 0 ("loadrig.antr.getriebe"), or -1.
  int32_t block(const std::string& path) const {
    std::size_t start = 0;
    int32_t current = -1;
    while (start <= path.size()) {
      std::size_t dot = path.find('.', start);
      std::string part = path.substr(start, dot == std::string::npos ? std::string::npos
                                                                     : dot - start);
      int32_t found = -1;
      if (current < 0) {
        if (part == d_.blocks[0].name) found = 0;
      } else {
        const BlockEntry& b = d_.blocks[current];
        for (int32_t c = 0; c < b.childCount && found < 0; ++c)
          if (part == d_.blocks[b.firstChild + c].name) found = b.firstChild + c;
      }
      if (found < 0) return -1;
      current = found;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return current;
  }

  // Table index of a block's own variable, or -1.
  int32_t index(const std::string& path, Table t, const std::string& name) const {
    int32_t b = block(path);
    if (b < 0) return -1;
    Range r = blockRange(d_.blocks[b], t);
    for (int32_t i = r.first; i < r.first + r.count; ++i)
      if (name == table(t)[i].name) return i;
    return -1;
  }

  // The current value of a variable, through its table entry.
  double& value(Table t, int32_t i) const { return *table(t)[i].value; }
  double& value(const std::string& path, Table t, const std::string& name) const {
    int32_t i = index(path, t, name);
    if (i < 0) throw std::runtime_error("no variable " + path + " " + name);
    return value(t, i);
  }

  // Every value the tables reach, in table order.
  std::vector<double> snapshot() const {
    std::vector<double> all;
    for (Table t : kAllTables)
      for (int32_t i = 0; i < length(t); ++i) all.push_back(value(t, i));
    return all;
  }

  // The kernel's start sequence after loading; x then holds the initial states.
  void start() {
    d_.reset_u();
    d_.reset_p();
    d_.init_p(pv());
    d_.set_p(pv());
    d_.init_q(qv());
    d_.set_q0(qv());
    d_.init_s(sv());
    d_.set_s(sv());
    ModelInitInfo info{MODEL_PHASE_LOADED, "models"};
    d_.init(&info);
    d_.init_x(data(x));
  }

  // One evaluation sequence as an integration method runs it: derivatives at
  // (state, t).
  std::vector<double> derivatives(std::vector<double> state, double t,
                                  EvaluationFlags word = EVAL_FLAG_IN_STEP) {
    std::vector<double> dx(state.size(), 0.0);
    d_.evalND(data(state), t, 0.0, &word);
    d_.evalD(data(state), uv(), t, 0.0, &word);
    d_.evalS(data(dx), data(state), uv(), t, 0.0, &word);
    return dx;
  }

  // Evaluation of an accepted output point: the stages and both output entry
  // points with one word of 0; fills y.
  void evaluateOutputs(std::vector<double> state, double t) {
    EvaluationFlags word = 0;
    std::vector<double> dx(state.size(), 0.0);
    d_.evalND(data(state), t, 0.0, &word);
    d_.evalD(data(state), uv(), t, 0.0, &word);
    d_.evalS(data(dx), data(state), uv(), t, 0.0, &word);
    d_.outputsND(yv(), data(state), t, 0.0, &word);
    d_.outputsD(yv(), data(state), uv(), t, 0.0, &word);
  }

  // The kernel's own vectors.
  std::vector<double> p, u, y, x, q;
  std::vector<int32_t> s;

 private:
  testsupport::HostLibrary lib_;
  ModelExportFn model_;
  const ModelDescriptor& d_;
};

// Classic fourth-order Runge-Kutta with a fixed step from t0 to t1, calling
// observe(t, x) after every step.
inline void rk4(LoadedPlugin& plugin, std::vector<double>& x, double t0, double t1, double h,
                const std::function<void(double, const std::vector<double>&)>& observe) {
  const std::size_t n = x.size();
  const long steps = static_cast<long>((t1 - t0) / h + 0.5);
  std::vector<double> stage(n);
  for (long k = 0; k < steps; ++k) {
    const double t = t0 + static_cast<double>(k) * h;
    const std::vector<double> k1 = plugin.derivatives(x, t);
    for (std::size_t i = 0; i < n; ++i) stage[i] = x[i] + h / 2 * k1[i];
    const std::vector<double> k2 = plugin.derivatives(stage, t + h / 2);
    for (std::size_t i = 0; i < n; ++i) stage[i] = x[i] + h / 2 * k2[i];
    const std::vector<double> k3 = plugin.derivatives(stage, t + h / 2);
    for (std::size_t i = 0; i < n; ++i) stage[i] = x[i] + h * k3[i];
    const std::vector<double> k4 = plugin.derivatives(stage, t + h);
    for (std::size_t i = 0; i < n; ++i) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    observe(t0 + static_cast<double>(k + 1) * h, x);
  }
}

}  // namespace plugintest
