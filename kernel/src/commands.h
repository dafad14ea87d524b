// Leaf handlers of the command tree, grouped by top word. Each reads its
// arguments in order (the first read that does not give 1 ends the reading),
// calls its worker and writes the reply (replies.h).
#pragma once

#include <cstdint>

namespace kinetra {

struct Simulator;

// A leaf whose worker is not part of this kernel build yet: "FALSE" and the
// read-error message, result -1, nothing read or changed.
std::int32_t cmdNotAvailable(Simulator& sim);

// "exec"
std::int32_t cmdExecStep(Simulator& sim);
std::int32_t cmdExecInfoErro(Simulator& sim);
std::int32_t cmdExecInfoTime(Simulator& sim);
std::int32_t cmdExecInfoSimt(Simulator& sim);
std::int32_t cmdExecInfoInte(Simulator& sim);
std::int32_t cmdExecInfoOutp(Simulator& sim);
std::int32_t cmdExecInfoExci(Simulator& sim);
std::int32_t cmdExecInfoDatf(Simulator& sim);
std::int32_t cmdExecInfoGrap(Simulator& sim);
std::int32_t cmdExecInfoDeri(Simulator& sim);
std::int32_t cmdExecPeri(Simulator& sim);
std::int32_t cmdExecLeng(Simulator& sim);
std::int32_t cmdExecReseTotl(Simulator& sim);
std::int32_t cmdExecReseInte(Simulator& sim);
std::int32_t cmdExecStar(Simulator& sim);
std::int32_t cmdExecStop(Simulator& sim);

// "conf"
std::int32_t cmdConfSaveInit(Simulator& sim);
std::int32_t cmdConfTime(Simulator& sim);
std::int32_t cmdConfExci(Simulator& sim);
std::int32_t cmdConfCons(Simulator& sim);
std::int32_t cmdConfInte(Simulator& sim);
std::int32_t cmdConfDatf(Simulator& sim);
std::int32_t cmdConfGrap(Simulator& sim);
std::int32_t cmdConfOutp(Simulator& sim);
std::int32_t cmdConfLineInpu(Simulator& sim);
std::int32_t cmdConfLineOutp(Simulator& sim);
std::int32_t cmdConfLineVari(Simulator& sim);
std::int32_t cmdConfLineStep(Simulator& sim);
std::int32_t cmdConfAnimConn(Simulator& sim);

// "prot"
std::int32_t cmdProtDataPlot(Simulator& sim);
std::int32_t cmdProtDataChan(Simulator& sim);
std::int32_t cmdProtFvecChan(Simulator& sim);
std::int32_t cmdProtFvecArry(Simulator& sim);
std::int32_t cmdProtFvecBoth(Simulator& sim);

// "quit"
std::int32_t cmdQuit(Simulator& sim);

}  // namespace kinetra
