// Generic tests driven by the generator's manifest: one body per export kind,
// run over every export of that kind.
//
// The host binds each export by name and calls it with the argument list the
// manifest gives. Here a call goes through a prototype with ten integer-class
// and eight floating slots: on x86_64 the two classes take separate register
// sequences (integer arguments beyond the sixth go to the stack in order), so
// such a call reaches any export with at most that many arguments of each
// class (float and double slots are not mixed).
#include <map>
#include <memory>
#include <set>

#include "bridge_host.h"

namespace {

using bridgetest::bind;
using bridgetest::ManifestRow;

using Release = void (*)(void*);

class GenericCalls : public testing::Test {
 protected:
  // Every library class is registered, node kits and draggers included.
  static void SetUpTestSuite() { bind<void (*)()>("SoInteraction_init")(); }

  void SetUp() override {
    rows_ = bridgetest::readManifest();
    for (const auto& row : rows_) {
      names_.insert(row.name);
      if (row.kind == "create" && row.result == "handle") counted_.insert(row.cls);
    }
  }

  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) releaseObject(it->first, it->second);
  }

  bool has(const std::string& name) const { return names_.count(name) != 0; }

  // Releases a heap object the way the host does: the class's delete export
  // where there is one, else the generic release.
  void releaseObject(void* object, const std::string& cls) {
    const std::string del = cls + "_delete";
    if (counted_.count(cls) != 0) {
      bind<Release>("SoBase_unref")(object);
    } else if (has(del)) {
      bind<Release>(del.c_str())(object);
    } else {
      bind<Release>("Wrapper_delete_StringPointer")(object);
    }
  }

  // A default object of a value class, made through its create export.
  void* sample(const std::string& cls) {
    void* object = nullptr;
    if (cls == "SbString" || cls == "SbName") {
      // Texts with some characters, so index arguments fall inside them.
      const std::string create = cls + "_create_str";
      object = bind<void* (*)(const char*)>(create.c_str())("abcdef");
    } else {
      const std::string create = cls + "_create";
      if (!has(create)) return nullptr;
      object = bind<void* (*)()>(create.c_str())();
      // Reference-counted objects are kept alive by the test until release.
      if (counted_.count(cls) != 0) bind<Release>("SoBase_ref")(object);
    }
    made_.emplace_back(object, cls);
    return object;
  }

  struct Call {
    std::vector<intptr_t> ints;
    std::vector<double> floats;
    bool singleFloats = true;
    bool doubles = false;
    void* self = nullptr;
    std::vector<void*> addresses;
  };

  static constexpr size_t kIntSlots = 10;
  static constexpr size_t kFloatSlots = 8;

  // Zeroed memory in place of an object that has no sample; only passed
  // where the export must return before it looks at its arguments.
  void* standIn() {
    scratch_.push_back(std::make_unique<Scratch>());
    return scratch_.back()->bytes;
  }

  // Builds sample arguments for an export; false when some argument has no
  // sample. `nullArg` (1-based, after the object) is passed as null; the
  // other arguments then need no real sample (stand-ins, null callbacks).
  bool prepare(const ManifestRow& row, Call& call, size_t nullArg = 0) {
    const bool standIns = nullArg != 0;
    if (row.kind == "call" || row.kind == "copy" || row.kind == "expr" || row.kind == "getfield" ||
        row.kind == "setfield" || row.kind == "typeid") {
      call.self = sample(row.cls);
      if (call.self == nullptr && standIns) call.self = standIn();
      if (call.self == nullptr) return false;
      call.ints.push_back(reinterpret_cast<intptr_t>(call.self));
    }
    for (size_t i = 0; i < row.args.size(); ++i) {
      std::string code = row.args[i];
      if (!code.empty() && code.back() == '!') code.pop_back();
      if (i + 1 == nullArg) {
        call.ints.push_back(0);
        continue;
      }
      if (standIns && (code[0] == '^' || code[0] == '=')) {
        call.ints.push_back(0);
        continue;
      }
      if (code == "f32") {
        call.floats.push_back(1.0);
      } else if (code == "f64") {
        call.floats.push_back(1.0);
        call.doubles = true;
      } else if (code == "char") {
        call.ints.push_back('a');
      } else if (code == "i32" || code == "u32" || code == "bool" || code == "i16" ||
                 code == "u16" || code == "ign") {
        call.ints.push_back(code == "ign" ? 0 : 1);
      } else if (code == "str") {
        call.ints.push_back(reinterpret_cast<intptr_t>("abc"));
      } else if (code[0] == '&' || code[0] == '*') {
        std::string type = code.substr(1);
        if (type.rfind("const ", 0) == 0) type = type.substr(6);
        void* address = nullptr;
        if (type == "float" || type == "short" || type == "int" || type == "int32_t" ||
            type == "int64_t" || type == "void") {
          address = standIn();
        } else {
          address = sample(type);
          if (address == nullptr && standIns) address = standIn();
          if (address == nullptr) return false;
        }
        call.addresses.push_back(address);
        call.ints.push_back(reinterpret_cast<intptr_t>(address));
      } else {
        return false;
      }
    }
    if (call.doubles && call.floats.size() > 0) {
      for (const auto& code : row.args) {
        if (code == "f32") return false;  // mixed float and double slots
      }
    }
    return call.ints.size() <= kIntSlots && call.floats.size() <= kFloatSlots;
  }

  template <typename R>
  R invoke(void* fn, const Call& c) {
    intptr_t i[kIntSlots] = {};
    for (size_t k = 0; k < c.ints.size(); ++k) i[k] = c.ints[k];
    if (c.doubles) {
      double d[kFloatSlots] = {};
      for (size_t k = 0; k < c.floats.size(); ++k) d[k] = c.floats[k];
      using Fn = R (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, double, double, double, double, double,
                       double, double, double);
      return reinterpret_cast<Fn>(fn)(i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7], i[8], i[9],
                                      d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    }
    float f[kFloatSlots] = {};
    for (size_t k = 0; k < c.floats.size(); ++k) f[k] = static_cast<float>(c.floats[k]);
    using Fn = R (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, float, float, float, float, float, float,
                     float, float);
    return reinterpret_cast<Fn>(fn)(i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7], i[8], i[9],
                                    f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  }

  // Calls an export and returns its result as an address (0 for results that
  // are not addresses).
  void* callForAddress(const ManifestRow& row, const Call& c) {
    void* fn = bridgetest::bridge().symbol(row.name.c_str());
    const char r = row.signature[0];
    if (r == 'p') return invoke<void*>(fn, c);
    if (r == 'f') invoke<float>(fn, c);
    else if (r == 'd') invoke<double>(fn, c);
    else if (r == 'i') invoke<int32_t>(fn, c);
    else invoke<void>(fn, c);
    return nullptr;
  }

  static std::string newType(const std::string& result) {
    return result.rfind("new:", 0) == 0 ? result.substr(4) : std::string();
  }

  struct Scratch {
    alignas(16) unsigned char bytes[128] = {};
  };

  std::vector<ManifestRow> rows_;
  std::set<std::string> names_;
  std::set<std::string> counted_;  // classes whose create hands out a counted object
  std::vector<std::pair<void*, std::string>> made_;
  std::vector<std::unique_ptr<Scratch>> scratch_;
};

TEST_F(GenericCalls, CreateGivesAHeapObjectReleasedByItsOwnerOnce) {
  int covered = 0;
  for (const auto& row : rows_) {
    if (row.kind != "create" || row.result != "new") continue;
    Call c;
    if (!prepare(row, c)) continue;
    void* object = callForAddress(row, c);
    ASSERT_NE(object, nullptr) << row.name;
    releaseObject(object, row.cls);
    // A second release through the generic export finds nothing to release.
    bind<Release>("Wrapper_delete_StringPointer")(object);
    ++covered;
  }
  EXPECT_GT(covered, 0);
}

TEST_F(GenericCalls, DeleteOfNullDoesNothing) {
  for (const auto& row : rows_) {
    if (row.kind != "delete") continue;
    const auto out = bridgetest::run([&] { bind<Release>(row.name.c_str())(nullptr); });
    EXPECT_EQ(out.thrown, "") << row.name;
    EXPECT_EQ(out.stderrText, "") << row.name;
  }
}

TEST_F(GenericCalls, TypeResultsAreFreshHeapCopiesOfOneKey) {
  for (const auto& row : rows_) {
    if (row.kind != "classtype" && row.kind != "typeid") continue;
    Call c1, c2;
    if (!prepare(row, c1) || !prepare(row, c2)) continue;
    void* first = callForAddress(row, c1);
    void* second = callForAddress(row, c2);
    ASSERT_NE(first, nullptr) << row.name;
    ASSERT_NE(second, nullptr) << row.name;
    EXPECT_NE(first, second) << row.name;
    EXPECT_EQ(bridgetest::typeKey(first), bridgetest::typeKey(second)) << row.name;
    bind<Release>("Wrapper_delete_StringPointer")(first);
    bind<Release>("Wrapper_delete_StringPointer")(second);
  }
}

TEST_F(GenericCalls, OperatorsGiveNewObjectsOrTheirOwnObject) {
  int covered = 0;
  for (const auto& row : rows_) {
    const std::string made = newType(row.result);
    if (row.result != "self" && made.empty()) continue;
    if (row.kind == "classtype" || row.kind == "typeid") continue;
    Call c;
    if (!prepare(row, c)) continue;
    void* result = callForAddress(row, c);
    ASSERT_NE(result, nullptr) << row.name;
    if (row.result == "self") {
      EXPECT_EQ(result, c.self) << row.name;
    } else {
      EXPECT_NE(result, c.self) << row.name;
      for (void* a : c.addresses) EXPECT_NE(result, a) << row.name;
      releaseObject(result, made);
    }
    ++covered;
  }
  EXPECT_GT(covered, 0);
}

TEST_F(GenericCalls, FieldGettersGiveTheSameAddressInsideTheirObject) {
  int covered = 0;
  for (const auto& row : rows_) {
    if (row.kind != "getfield") continue;
    Call c;
    if (!prepare(row, c)) continue;
    void* first = callForAddress(row, c);
    void* second = callForAddress(row, c);
    EXPECT_EQ(first, second) << row.name;
    // A member of the object: behind its start, within a few pages.
    const auto offset = static_cast<char*>(first) - static_cast<char*>(c.self);
    EXPECT_GT(offset, 0) << row.name;
    EXPECT_LT(offset, 16384) << row.name;
    ++covered;
  }
  EXPECT_GT(covered, 0);
}

// Every argument the table marks with `!` (out-arguments, lists to fill,
// texts, names and type keys) is passed as null once: the export returns
// silently with its failure result, before it looks at any other argument.
TEST_F(GenericCalls, NullMarkedArgumentsAreRefusedSilently) {
  std::vector<std::string> missed;
  int covered = 0;
  for (const auto& row : rows_) {
    for (size_t i = 0; i < row.args.size(); ++i) {
      if (row.args[i].back() != '!') continue;
      Call c;
      if (!prepare(row, c, i + 1)) {
        missed.push_back(row.name + " argument " + std::to_string(i + 1));
        continue;
      }
      void* result = nullptr;
      const auto out = bridgetest::run([&] { result = callForAddress(row, c); });
      EXPECT_EQ(out.thrown, "") << row.name;
      EXPECT_EQ(out.stderrText, "") << row.name;
      EXPECT_EQ(result, nullptr) << row.name << " argument " << i + 1;
      ++covered;
    }
  }
  EXPECT_TRUE(missed.empty()) << "not called: " << testing::PrintToString(missed);
  EXPECT_GT(covered, 0);
}

}  // namespace
