#include "platform/file.h"

namespace platform {

// The system refuses to open a mapped image for writing, to cut it or to
// replace it (a sharing violation), whoever asks: nothing needs looking up.
bool mappedIntoProcess(const FileIdentity&) { return false; }

}  // namespace platform
