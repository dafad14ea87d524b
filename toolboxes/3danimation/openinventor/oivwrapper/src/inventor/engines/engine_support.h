// Selection of calculator inputs and outputs by letter or name, and the
// assignment of one engine output over another, for the engine exports.
#pragma once

#include <Inventor/engines/SoCalculator.h>
#include <Inventor/engines/SoEngineOutput.h>

#include <cstdint>
#include <cstring>

namespace scenebridge {

// 'a' to 'h' select the float inputs a to h; anything else selects none.
inline SoMFFloat* calculatorFloatInput(SoCalculator& calc, char letter) {
  SoMFFloat* inputs[] = {&calc.a, &calc.b, &calc.c, &calc.d, &calc.e, &calc.f, &calc.g, &calc.h};
  return letter >= 'a' && letter <= 'h' ? inputs[letter - 'a'] : nullptr;
}

// 'A' to 'H' select the vector inputs A to H; anything else selects none.
inline SoMFVec3f* calculatorVectorInput(SoCalculator& calc, char letter) {
  SoMFVec3f* inputs[] = {&calc.A, &calc.B, &calc.C, &calc.D, &calc.E, &calc.F, &calc.G, &calc.H};
  return letter >= 'A' && letter <= 'H' ? inputs[letter - 'A'] : nullptr;
}

inline void setCalculatorFloatInput(SoCalculator& calc, char letter, const SoMFFloat& value) {
  if (SoMFFloat* input = calculatorFloatInput(calc, letter)) *input = value;
}

inline void setCalculatorVectorInput(SoCalculator& calc, char letter, const SoMFVec3f& value) {
  if (SoMFVec3f* input = calculatorVectorInput(calc, letter)) *input = value;
}

// The outputs by their exact names, in the order the calculator declares
// them; any other text (or none) selects nothing.
inline SoEngineOutput* calculatorOutput(SoCalculator& calc, const char* name) {
  if (name == nullptr) return nullptr;
  struct Named {
    const char* name;
    SoEngineOutput* output;
  };
  const Named outputs[] = {{"oa", &calc.oa}, {"ob", &calc.ob}, {"oc", &calc.oc}, {"od", &calc.od},
                           {"oA", &calc.oA}, {"oB", &calc.oB}, {"oC", &calc.oC}, {"oD", &calc.oD}};
  for (const Named& n : outputs) {
    if (std::strcmp(n.name, name) == 0) return n.output;
  }
  return nullptr;
}

// An output setter carries the enabled state of the given output over to the
// engine's own output. The output keeps its engine and its connections: a
// member-wise copy would make it name another engine as its container and
// list fields that are connected elsewhere, which the library would later
// write to or disconnect after they are gone.
inline void assignOutput(SoEngineOutput& to, const SoEngineOutput* from) {
  if (from == nullptr || from == &to) return;
  to.enable(from->isEnabled());
}

}  // namespace scenebridge
