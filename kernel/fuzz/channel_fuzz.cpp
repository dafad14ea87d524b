// Fuzzes the command channel: "#"-separated token reading into small and full
// buffers, command-word splitting, both number conversions, and the bounded
// reply writer at the capacity the first byte chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"
#include "simulator.h"

using namespace kinetra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int32_t capacity = data[0] % 40;  // 0 included: nothing may be written
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // the host's texts end at their first zero byte

  auto ch = createCommandChannel(kCommandWordCount);
  std::vector<char> reply(static_cast<std::size_t>(capacity) + 16, 'Z');
  setChannelOutput(*ch, 3, reply.data(), capacity);
  writeReplyLine(*ch, "");  // terminates the buffer whenever it has room

  setChannelInput(*ch, 3, text.data());
  std::int32_t r = readCommandWords(*ch);
  if (r == kTokenRead) {
    for (const CommandWord& w : ch->words) {
      if (std::strlen(w.data()) > 4) __builtin_trap();
      writeReplyLine(*ch, w.data());
    }
  }
  char small[7];
  while ((r = readToken(*ch, small, sizeof small)) != kNoToken) {
    if (r == kTokenRead && std::strlen(small) >= sizeof small) __builtin_trap();
    double d = 0.0;
    std::int32_t i = 0;
    convertDouble(small, &d);
    convertInt(small, &i);
    writeReplyLine(*ch, small);
    writeReplyDouble(*ch, d);
    writeReplyInt(*ch, i);
  }

  // Whole tokens of any length through the number readers.
  setChannelInput(*ch, 3, text.data());
  double d = 0.0;
  std::int32_t i = 0;
  while (readDoubleArgument(*ch, &d) != kNoToken && readIntArgument(*ch, &i) != kNoToken) {
  }

  for (std::size_t k = static_cast<std::size_t>(capacity); k < reply.size(); ++k) {
    if (reply[k] != 'Z') __builtin_trap();  // written past the capacity
  }
  if (capacity > 0 && std::strlen(reply.data()) >= static_cast<std::size_t>(capacity)) {
    __builtin_trap();
  }
  return 0;
}
