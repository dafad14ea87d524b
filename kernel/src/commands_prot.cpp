// "prot" switches and "quit".
#include "channel.h"
#include "commands.h"
#include "recording.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

std::int32_t succeed(Simulator& sim) {
  replySuccess(*sim.channel);
  return 1;
}

}  // namespace

std::int32_t cmdProtDataPlot(Simulator& sim) {
  sim.plotFlag = 1;
  sim.channelFlag = 0;
  return succeed(sim);
}

std::int32_t cmdProtDataChan(Simulator& sim) {
  sim.plotFlag = 0;
  sim.channelFlag = 1;
  return succeed(sim);
}

std::int32_t cmdProtFvecChan(Simulator& sim) {
  sim.fvecChannel = 1;
  sim.fvecArray = 0;
  return succeed(sim);
}

std::int32_t cmdProtFvecArry(Simulator& sim) {
  sim.fvecChannel = 0;
  sim.fvecArray = 1;
  return succeed(sim);
}

std::int32_t cmdProtFvecBoth(Simulator& sim) {
  sim.fvecChannel = 1;
  sim.fvecArray = 1;
  return succeed(sim);
}

// Closes the result file (its result is not reported); neither stops a
// running worker nor releases the handle.
std::int32_t cmdQuit(Simulator& sim) {
  closeResultFile(sim);
  writeReplyLine(*sim.channel, msg::kTrue);
  writeReplyLine(*sim.channel, "Byeeeeeeeeeeeeee");
  return 255;
}

}  // namespace kinetra
