// Feeds arbitrary files to the player: LoadWave, then play at a changed rate
// while the null sink mixes, so reading, clamping and mixing all see the
// damaged input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
std::int32_t DirectSoundInit(void* window);
std::int32_t LoadWave(const char* path);
std::int32_t PlayWave();
std::int32_t SetRelativeFrequency(float factor);
}

namespace {

const std::string& inputPath() {
  static const std::string path = [] {
    char name[] = "/tmp/wave_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(inputPath().c_str()); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = DirectSoundInit(nullptr) == 1;
  if (!ready) std::abort();
  std::FILE* f = std::fopen(inputPath().c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::int32_t result = LoadWave(inputPath().c_str());
  if (result != 1 && result != -2 && result != -3) std::abort();
  if (result == 1) {
    PlayWave();
    SetRelativeFrequency(size % 2 ? 3.5f : 0.25f);
  }
  return 0;
}
