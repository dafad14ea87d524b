// The ALSA sink: a thread that writes mixed periods to a PCM device.
#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/sound_sink.h"

namespace platform::sound {
namespace {

constexpr unsigned kWantedRate = 44100;
constexpr unsigned kLatencyMicroseconds = 50000;
constexpr snd_pcm_uframes_t kPeriodFrames = kWantedRate / 100;  // 10 ms

void quietErrors(const char*, int, const char*, int, const char*, ...) {}

struct AlsaStream {
  SoundRenderSource source{};
  snd_pcm_t* pcm = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Made before the thread starts: the thread takes no memory, since it
  // could not report running out of it.
  std::vector<std::int16_t> period;
  std::thread thread;

  bool isStopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  void run() {
    bool deviceLost = false;
    auto due = std::chrono::steady_clock::now();
    while (!isStopping()) {
      source.render(source.context, period.data(), kPeriodFrames);
      if (!deviceLost) {
        snd_pcm_uframes_t done = 0;
        while (done < kPeriodFrames && !deviceLost) {
          snd_pcm_sframes_t n = snd_pcm_writei(pcm, period.data() + done * 2, kPeriodFrames - done);
          if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
          if (n < 0) deviceLost = true;
          else done += snd_pcm_uframes_t(n);
        }
        due = std::chrono::steady_clock::now();
        continue;
      }
      // A device that went away keeps the sound's position moving in real time.
      std::unique_lock<std::mutex> lock(mutex);
      due += std::chrono::milliseconds(10);
      wake.wait_until(lock, due, [this] { return stopping; });
    }
  }
};

}  // namespace

std::int32_t openAlsaStream(const char* device, const SoundRenderSource* source,
                            std::uint32_t* rate, void** stream) {
  if (device == nullptr || source == nullptr || rate == nullptr || stream == nullptr) return -1;
  // Without an audio device ALSA reports its failures on standard error; the
  // caller falls back silently, so keep them quiet while opening.
  snd_lib_error_set_handler(&quietErrors);
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err == 0) err = snd_pcm_nonblock(pcm, 0);
  if (err == 0)
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                             kWantedRate, 1, kLatencyMicroseconds);
  snd_lib_error_set_handler(nullptr);
  if (err != 0) {
    if (pcm != nullptr) snd_pcm_close(pcm);
    return -1;
  }
  AlsaStream* s = new (std::nothrow) AlsaStream;
  if (s == nullptr) {
    snd_pcm_close(pcm);
    return -1;
  }
  s->source = *source;
  s->pcm = pcm;
  try {
    s->period.resize(kPeriodFrames * 2);
    s->thread = std::thread([s] { s->run(); });
  } catch (...) {
    snd_pcm_close(pcm);
    delete s;
    return -1;
  }
  *rate = kWantedRate;
  *stream = s;
  return 0;
}

void closeAlsaStream(void* stream) {
  auto* s = static_cast<AlsaStream*>(stream);
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopping = true;
  }
  s->wake.notify_all();
  s->thread.join();
  snd_pcm_drop(s->pcm);
  snd_pcm_close(s->pcm);
  delete s;
}

namespace {
std::int32_t openDefault(const SoundRenderSource* source, std::uint32_t* rate, void** stream) {
  return openAlsaStream("default", source, rate, stream);
}
const SoundSinkType kAlsaSink = {&openDefault, &closeAlsaStream};
}  // namespace

const SoundSinkType* alsaSink() { return &kAlsaSink; }

}  // namespace platform::sound
