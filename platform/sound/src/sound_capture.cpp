// Test-only output routing: the capture sink and the process-wide override
// that sends new devices to it (or to the null or ALSA "null" sink).
#include "platform/sound_capture.h"

#include <mutex>

#include "platform/sound_sink.h"

#define CAPTURE_EXPORT SOUNDCAPTURE_API

namespace soundcapture {
namespace {

struct State {
  std::mutex mutex;
  Route route = Route::Default;
  std::uint32_t rate = 8000;
  bool open = false;
  SoundRenderSource source{};
  std::vector<std::int16_t> samples;
};

State& state() {
  static State s;
  return s;
}

// The capture sink keeps the source; frames are produced only by render().
std::int32_t openCapture(const SoundRenderSource* source, std::uint32_t* rate, void** stream) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.source = *source;
  s.open = true;
  *rate = s.rate;
  *stream = source->context;
  return 0;
}

// A device closing after another one took the sink over leaves it alone.
void closeCapture(void* stream) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.open || s.source.context != stream) return;
  s.open = false;
  s.source = {};
}

const SoundSinkType kCaptureSink = {&openCapture, &closeCapture};

std::int32_t openAlsaNull(const SoundRenderSource* source, std::uint32_t* rate, void** stream) {
  return platform::sound::openAlsaStream("null", source, rate, stream);
}

const SoundSinkType kAlsaNullSink = {&openAlsaNull, &platform::sound::closeAlsaStream};

}  // namespace

CAPTURE_EXPORT void route(Route route, std::uint32_t rate) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.route = route;
  s.rate = rate;
}

CAPTURE_EXPORT bool captureOpen() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open;
}

CAPTURE_EXPORT bool render(std::uint32_t frames) {
  State& s = state();
  // The device's mixer takes its own lock; keep ours only for the bookkeeping.
  SoundRenderSource source;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open) return false;
    source = s.source;
  }
  std::vector<std::int16_t> block(std::size_t(frames) * 2);
  source.render(source.context, block.data(), frames);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.samples.insert(s.samples.end(), block.begin(), block.end());
  return true;
}

CAPTURE_EXPORT const std::vector<std::int16_t>& samples() { return state().samples; }

CAPTURE_EXPORT void clear() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.samples.clear();
}

}  // namespace soundcapture

extern "C" CAPTURE_EXPORT const SoundSinkType* soundSinkOverride(void) {
  using soundcapture::Route;
  soundcapture::State& s = soundcapture::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  switch (s.route) {
    case Route::Capture: return &soundcapture::kCaptureSink;
    case Route::Null: return platform::sound::nullSink();
    case Route::AlsaNull: return &soundcapture::kAlsaNullSink;
    case Route::Default: break;
  }
  return nullptr;
}
