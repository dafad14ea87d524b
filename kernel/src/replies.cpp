/*
 * Writes reply lines to a CommandChannel in the interpreter's conventions. Every failure form
 * starts with the FALSE line and returns -1, except that replyReadFailure passes kNoToken through.
 */
#include "replies.h"

#include "channel.h"

namespace kinetra {

void replySuccess(CommandChannel& ch) {
  writeReplyLine(ch, msg::kTrue);
  writeReplyLine(ch, "");
}

std::int32_t replyFailure(CommandChannel& ch, const char* message) {
  writeReplyLine(ch, msg::kFalse);
  writeReplyLine(ch, message);
  return -1;
}

std::int32_t replyErrorBits(CommandChannel& ch, std::uint32_t errorWord,
                            std::span<const ErrorBit> table) {
  writeReplyLine(ch, msg::kFalse);
  bool any = false;
  for (const ErrorBit& entry : table) {
    if ((errorWord & entry.bit) != 0) {
      writeReplyLine(ch, entry.message);
      any = true;
    }
  }
  // A failure with no matching bit still carries one message line.
  if (!any) writeReplyLine(ch, msg::kUnableToReadValue);
  return -1;
}

std::int32_t replyReadFailure(CommandChannel& ch, std::int32_t readResult) {
  replyFailure(ch, msg::kUnableToReadValue);
  // Returning kNoToken lets the caller tell the end of input apart from a bad token.
  return readResult == kNoToken ? kNoToken : -1;
}

std::int32_t replyUnknownCommand(CommandChannel& ch) {
  return replyFailure(ch, msg::kUnknownCommand);
}

std::int32_t replyOutOfMemory(CommandChannel& ch, std::int32_t mark) {
  // Taking back the partial reply first leaves only the failure lines after the mark.
  rewindReply(ch, mark);
  return replyFailure(ch, msg::kOutOfMemory);
}

}  // namespace kinetra
