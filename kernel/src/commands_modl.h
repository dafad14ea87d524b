// "modl" handlers: queries of the loaded model ("modl" "info") and changes of
// its values ("modl" "modi").
//
// Every handler reads all of its arguments before it looks at the model, so
// that a failing command never leaves arguments behind in the command input,
// and a modification changes nothing unless every one of its values was
// read. A failure answers "FALSE" and exactly one message line.
//
// Path arguments are dotted block paths whose last component may be "*":
//   plain     R.a      the block's own items
//   subtree   R.a.*    names and counts: the block and all its descendants;
//                      units, values and modifications: the block's own items
//   whole     *        every item of the model (units and values: only the
//                      state values; modifications: block 0's own items)
// The two-component form R.* of a modification replaces the whole external
// input vector for the next output step ("inpu" only).
#pragma once

#include <cstdint>

#include "blockindex.h"

namespace kinetra {

struct Simulator;

// Message lines of the "modl" commands that several leaves share.
namespace msg {
inline constexpr const char* kPathNotValid = "error occured: Path ist nicht richtig.";
inline constexpr const char* kObjectNotExist = "error occured: object not exist.";
inline constexpr const char* kNoBlockInfo = "error occured: to getBlockInfo.";
}  // namespace msg

// "modl" "info" "name" "main" and "chan".
std::int32_t cmdModlInfoNameMain(Simulator& sim);
std::int32_t cmdModlInfoNameChan(Simulator& sim);

// "modl" "info" <kind> "name" / "numb" / "unit" / "valu"; "outp" "actu".
template <ItemKind Kind>
std::int32_t cmdModlInfoNames(Simulator& sim);
template <ItemKind Kind>
std::int32_t cmdModlInfoCount(Simulator& sim);
template <ItemKind Kind>
std::int32_t cmdModlInfoUnits(Simulator& sim);
template <ItemKind Kind>
std::int32_t cmdModlInfoValues(Simulator& sim);
std::int32_t cmdModlInfoOutpActu(Simulator& sim);

// "modl" "info" "disc" "valu", "stor" "valu", "cuti".
std::int32_t cmdModlInfoDiscValu(Simulator& sim);
std::int32_t cmdModlInfoStorValu(Simulator& sim);
std::int32_t cmdModlInfoCuti(Simulator& sim);

// "modl" "modi" "inpu", "para", "stat" "valu", "stat" "init".
std::int32_t cmdModlModiInpu(Simulator& sim);
std::int32_t cmdModlModiPara(Simulator& sim);
std::int32_t cmdModlModiStatValu(Simulator& sim);
std::int32_t cmdModlModiStatInit(Simulator& sim);

}  // namespace kinetra
