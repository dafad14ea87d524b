// The paced null sink: a thread that pulls frames in real time and drops them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/sound_sink.h"

namespace platform::sound {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kPeriodFrames = kRate / 100;  // 10 ms
constexpr auto kPeriod = std::chrono::milliseconds(10);

struct NullStream {
  SoundRenderSource source{};
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Made before the thread starts: the thread takes no memory, since it
  // could not report running out of it.
  std::vector<std::int16_t> scratch;
  std::thread thread;

  void run() {
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      lock.unlock();
      source.render(source.context, scratch.data(), kPeriodFrames);
      lock.lock();
      due += kPeriod;
      const auto now = std::chrono::steady_clock::now();
      // After a long stall, resume from now instead of catching up in a burst.
      if (now - due > 10 * kPeriod) due = now;
      wake.wait_until(lock, due, [this] { return stopping; });
    }
  }
};

std::int32_t openNull(const SoundRenderSource* source, std::uint32_t* rate, void** stream) {
  if (source == nullptr || rate == nullptr || stream == nullptr) return -1;
  NullStream* s = new (std::nothrow) NullStream;
  if (s == nullptr) return -1;
  s->source = *source;
  try {
    s->scratch.resize(kPeriodFrames * 2);
    s->thread = std::thread([s] { s->run(); });
  } catch (...) {
    delete s;
    return -1;
  }
  *rate = kRate;
  *stream = s;
  return 0;
}

void closeNull(void* stream) {
  auto* s = static_cast<NullStream*>(stream);
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopping = true;
  }
  s->wake.notify_all();
  s->thread.join();
  delete s;
}

const SoundSinkType kNullSink = {&openNull, &closeNull};

}  // namespace

const SoundSinkType* nullSink() { return &kNullSink; }

}  // namespace platform::sound
