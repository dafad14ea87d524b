/*
 * Backs saves made through a file beside the target. besideName gives each call a fresh name for
 * such a file, built from the process id and a shared counter. writeInPlace writes the target
 * itself and secures room for the new length before it touches the old bytes. fileStep reports
 * each step to the hook that setFileStepHook stores in a shared atomic.
 */
#include "beside_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

std::atomic<FileStepHook> g_hook{nullptr};

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// 36: sizeof counts the closing null of kDigits.
constexpr std::uint64_t kBase = sizeof kDigits - 1;

std::uint64_t processNumber() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

bool sameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void setFileStepHook(FileStepHook hook) { g_hook.store(hook); }

void detail::fileStep(FileStep step, const char* path) {
  if (const FileStepHook hook = g_hook.load()) hook(step, path);
}

bool detail::writeInPlace(const char* path, const char* data, std::size_t size,
                          FileRefusal refuse) {
  // Checked before open creates the file, so a file made by this call can be removed when the save
  // fails.
  const bool existed = pathKind(path) != PathKind::None;
  OutputFile file;
  if (!file.open(path, refuse)) return false;
  FileIdentity made;
  const bool known = file.identity(made);
  const std::int64_t before = file.size();
  bool ok = before >= 0 &&
            file.reserve(static_cast<std::int64_t>(size)) != OutputFile::Room::Missing;
  // The bytes that go over the old content; the rest lies beyond it.
  const std::size_t over =
      ok && static_cast<std::uint64_t>(before) < size ? static_cast<std::size_t>(before) : size;
  if (ok && over < size) {
    ok = file.writeAt(before, data + over, size - over) == size - over && file.flush();
    if (!ok) {
      // errno is kept across the cut back, so the caller sees the write's error.
      const int error = errno;
      file.truncate(before);
      errno = error;
    }
  }
  ok = ok && file.writeAt(0, data, over) == over && file.truncate(static_cast<std::int64_t>(size)) &&
       file.flush();
  // The file is closed even after a failure, and a failed close makes the save fail.
  ok = file.close() && ok;
  if (!ok && !existed && known) {
    const int error = errno;
    removeFileOf(path, made);
    errno = error;
  }
  return ok;
}

std::string detail::besideName(std::string_view name) {
  // The process and a count of this process's names, in base 36, the
  // fastest-changing digits kept where the name has room for few.
  static std::atomic<std::uint32_t> counter{0};
  // The pid fills the high 32 bits and the counter the low ones.
  const std::uint64_t number = processNumber() << 32 | counter.fetch_add(1);
  const std::size_t length = name.size() < 24 ? name.size() : 24;
  std::string result;
  if (length == 0) return result;
  if (length == 1) {
    // "~" or a digit or letter: 37 choices.
    for (std::uint64_t k = number;; ++k) {
      // Choice 36 stands for '~', giving 37 choices.
      const std::uint64_t choice = k % (kBase + 1);
      result.assign(1, choice == kBase ? '~' : kDigits[choice]);
      if (!sameWithoutCase(result, name)) return result;
    }
  }
  for (std::uint64_t k = number;; ++k) {
    result.assign(length, '0');
    result[0] = '~';
    std::uint64_t rest = k;
    // Digits fill from the end, so the counter's digits stay when length is short; index 0 keeps
    // '~'. With length 3 and k=37, the name is "~11".
    for (std::size_t i = length - 1; i > 0 && rest > 0; --i, rest /= kBase) {
      result[i] = kDigits[rest % kBase];
    }
    if (!sameWithoutCase(result, name)) return result;
  }
}

}  // namespace platform
