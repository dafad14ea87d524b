// Reply conventions of the command interpreter.
//
// Success: "TRUE", an empty line, then the payload lines. Failure: "FALSE",
// then the message lines. A handler that calls a validating worker passes it
// an error word; after a failure it writes the message of every bit that is
// set, in the order of its own table, or the read-error message when no bit
// is set.
#pragma once

#include <cstdint>
#include <span>

namespace kinetra {

struct CommandChannel;

namespace msg {
inline constexpr const char* kTrue = "TRUE";
inline constexpr const char* kFalse = "FALSE";
inline constexpr const char* kUnknownCommand = "unknown command.";
inline constexpr const char* kUnableToReadValue = "error occured: unable to read value.";
// The kernel's text for memory that ran out: the reply of a command that ran
// out of memory and the pending error text of a step or evaluation that did.
inline constexpr const char* kOutOfMemory = "error occured: malloc(calloc).";
}  // namespace msg

// One bit of an error word and the line it writes.
struct ErrorBit {
  std::uint32_t bit;
  const char* message;
};

// The error bits of every command, in bit order. A bit shared by several
// commands has one message per command.
namespace bits {
inline constexpr ErrorBit kLoadModel{0x1, "error occured: unable to load model."};
inline constexpr ErrorBit kStopStateEndTime{0x1, "error occured: stopState and endTime."};
inline constexpr ErrorBit kIntegratorIndex{0x2, "error occured: invalid integrator index number."};
inline constexpr ErrorBit kExecInfoDeri{0x2, "error occured: to EexecInfoDeri."};
inline constexpr ErrorBit kIntegratorStep{0x4, "error occured: invalid integrator step size."};
inline constexpr ErrorBit kTrueOrFalse{0x4, "error command: man muss TRUE oder FALSE sein."};
inline constexpr ErrorBit kOutputStep{0x8, "error occured: invalid output step size."};
inline constexpr ErrorBit kRelativeTolerance{0x10, "error occured: invalid value of relative."};
inline constexpr ErrorBit kAbsoluteTolerance{0x20, "error occured: invalid value of absolute."};
inline constexpr ErrorBit kStartTime{0x40, "error occured: invalid value of start time."};
inline constexpr ErrorBit kWriteValue{0x80, "error occured: unable to write double(int) value."};
inline constexpr ErrorBit kMalloc{0x100, msg::kOutOfMemory};
inline constexpr ErrorBit kTypeOfCommand{0x200, "error occured: invalid type of command."};
inline constexpr ErrorBit kInterpolData{0x400, "error occured: unable to get interpol data."};
inline constexpr ErrorBit kInputIndex{0x800, "error occured: invalid input index."};
inline constexpr ErrorBit kUnableToConf{0x1000, "error occured: unable to conf."};
inline constexpr ErrorBit kConfigureOutput{0x2000, "error occured: unable to configure output."};
inline constexpr ErrorBit kSomeOutput{0x4000, "error occured: unable to get some output."};
inline constexpr ErrorBit kSomeInput{0x8000, "error occured: unable to get some input."};
}  // namespace bits

// "TRUE" and the empty line.
void replySuccess(CommandChannel& ch);

// "FALSE" and one line; returns -1.
std::int32_t replyFailure(CommandChannel& ch, const char* message);

// "FALSE", then the message of every bit of `table` set in `errorWord`, in
// table order, or the read-error message when none is set; returns -1.
std::int32_t replyErrorBits(CommandChannel& ch, std::uint32_t errorWord,
                            std::span<const ErrorBit> table);

// The reply of an argument read that did not give 1 (no token, or a token
// that is not a value): "FALSE" and the read-error message. Returns the
// read's result: 0 when the input ended, else -1.
std::int32_t replyReadFailure(CommandChannel& ch, std::int32_t readResult);

// "FALSE", "unknown command."; returns -1.
std::int32_t replyUnknownCommand(CommandChannel& ch);

// The reply of a command that ran out of memory: what it wrote since `mark`
// (replyMark) is taken back, then "FALSE" and the out-of-memory text; returns
// -1. Needs no memory.
std::int32_t replyOutOfMemory(CommandChannel& ch, std::int32_t mark);

}  // namespace kinetra
