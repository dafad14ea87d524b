// The sound device layer on Windows: each call goes to DirectSound as it
// stands, with its own result codes. The device object is DirectSound's
// default device, each buffer one of its secondary sound buffers.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/dynlib.h"
#include "platform/sound_device.h"
#include "platform/thread.h"

namespace platform::sound {
namespace {

// The layer's records and numbers are the platform's own.
static_assert(sizeof(WaveFormat) == sizeof(WAVEFORMATEX));
static_assert(offsetof(WaveFormat, samplesPerSec) == offsetof(WAVEFORMATEX, nSamplesPerSec));
static_assert(offsetof(WaveFormat, extraSize) == offsetof(WAVEFORMATEX, cbSize));
static_assert(sizeof(BufferDescription) == sizeof(DSBUFFERDESC));
static_assert(offsetof(BufferDescription, format) == offsetof(DSBUFFERDESC, lpwfxFormat));
static_assert(kOk == DS_OK && kInvalidParam == DSERR_INVALIDPARAM &&
              kOutOfMemory == DSERR_OUTOFMEMORY && kInvalidCall == DSERR_INVALIDCALL &&
              kControlUnavailable == DSERR_CONTROLUNAVAIL);
static_assert(kLevelNormal == DSSCL_NORMAL && kLevelPriority == DSSCL_PRIORITY &&
              kLevelExclusive == DSSCL_EXCLUSIVE && kLevelWritePrimary == DSSCL_WRITEPRIMARY);
static_assert(kControlFrequency == DSBCAPS_CTRLFREQUENCY && kControlPan == DSBCAPS_CTRLPAN &&
              kControlVolume == DSBCAPS_CTRLVOLUME &&
              kControlPositionNotify == DSBCAPS_CTRLPOSITIONNOTIFY);
static_assert(kPlayLooping == DSBPLAY_LOOPING && kLockEntireBuffer == DSBLOCK_ENTIREBUFFER &&
              kStatusPlaying == DSBSTATUS_PLAYING && kStatusLooping == DSBSTATUS_LOOPING);
static_assert(kFrequencyOriginal == DSBFREQUENCY_ORIGINAL && kFrequencyMin == DSBFREQUENCY_MIN &&
              kFrequencyMax == DSBFREQUENCY_MAX && kVolumeMin == DSBVOLUME_MIN &&
              kVolumeMax == DSBVOLUME_MAX && kBufferBytesMax == DSBSIZE_MAX);

std::int32_t result(HRESULT hr) { return static_cast<std::int32_t>(hr); }

// A COM object begins with the address of its function table, whose third
// entry is Release: callee-pops with the object's address as its one
// argument, the shape of a thread's start routine.
LPTHREAD_START_ROUTINE releaseFunctionOf(IUnknown* object) {
  void* const* table = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(table[2]);
}

class Buffer final : public SoundBuffer {
 public:
  explicit Buffer(IDirectSoundBuffer* buffer) : buffer_(buffer) {}

  std::int32_t lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                    void** part2, std::uint32_t* bytes2, std::uint32_t flags) override {
    DWORD first = 0, second = 0;
    const HRESULT hr = buffer_->Lock(offset, bytes, part1, bytes1 != nullptr ? &first : nullptr,
                                     part2, bytes2 != nullptr ? &second : nullptr, flags);
    if (bytes1 != nullptr) *bytes1 = first;
    if (bytes2 != nullptr) *bytes2 = second;
    return result(hr);
  }

  std::int32_t unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override {
    return result(buffer_->Unlock(part1, bytes1, part2, bytes2));
  }

  std::int32_t getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
    DWORD p = 0, w = 0;
    const HRESULT hr = buffer_->GetCurrentPosition(play != nullptr ? &p : nullptr,
                                                   write != nullptr ? &w : nullptr);
    if (play != nullptr) *play = p;
    if (write != nullptr) *write = w;
    return result(hr);
  }

  std::int32_t setCurrentPosition(std::uint32_t offset) override {
    return result(buffer_->SetCurrentPosition(offset));
  }

  std::int32_t play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) override {
    return result(buffer_->Play(reserved, priority, flags));
  }

  std::int32_t stop() override { return result(buffer_->Stop()); }

  std::int32_t getStatus(std::uint32_t* status) override {
    DWORD s = 0;
    const HRESULT hr = buffer_->GetStatus(status != nullptr ? &s : nullptr);
    if (status != nullptr) *status = s;
    return result(hr);
  }

  std::int32_t setFrequency(std::uint32_t frequency) override {
    return result(buffer_->SetFrequency(frequency));
  }

  std::int32_t getFrequency(std::uint32_t* frequency) override {
    DWORD f = 0;
    const HRESULT hr = buffer_->GetFrequency(frequency != nullptr ? &f : nullptr);
    if (frequency != nullptr) *frequency = f;
    return result(hr);
  }

  std::int32_t setVolume(std::int32_t volume) override { return result(buffer_->SetVolume(volume)); }

  std::int32_t getVolume(std::int32_t* volume) override {
    LONG v = 0;
    const HRESULT hr = buffer_->GetVolume(volume != nullptr ? &v : nullptr);
    if (volume != nullptr) *volume = v;
    return result(hr);
  }

  std::int32_t getFormat(WaveFormat* format, std::uint32_t bytes, std::uint32_t* written) override {
    DWORD w = 0;
    const HRESULT hr = buffer_->GetFormat(reinterpret_cast<WAVEFORMATEX*>(format), bytes,
                                          written != nullptr ? &w : nullptr);
    if (written != nullptr) *written = w;
    return result(hr);
  }

  void release() override {
    buffer_->Release();
    delete this;
  }

  // Drops this record only: DirectSound frees the buffer with its device.
  void forget() { delete this; }

 private:
  IDirectSoundBuffer* buffer_;
};

class Device final : public SoundDevice {
 public:
  explicit Device(IDirectSound* device) : device_(device) {}

  std::int32_t setCooperativeLevel(void* window, std::uint32_t level) override {
    return result(device_->SetCooperativeLevel(static_cast<HWND>(window), level));
  }

  std::int32_t createBuffer(const BufferDescription* d, SoundBuffer** buffer) override {
    if (buffer == nullptr) return kInvalidParam;
    *buffer = nullptr;
    if (d == nullptr) return kInvalidParam;
    DSBUFFERDESC description{};
    description.dwSize = d->size;
    description.dwFlags = d->flags;
    description.dwBufferBytes = d->bufferBytes;
    description.dwReserved = d->reserved;
    description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(const_cast<WaveFormat*>(d->format));
    std::memcpy(&description.guid3DAlgorithm, d->algorithm3d, sizeof d->algorithm3d);
    IDirectSoundBuffer* made = nullptr;
    const HRESULT hr = device_->CreateSoundBuffer(&description, &made, nullptr);
    if (FAILED(hr)) return result(hr);
    Buffer* wrapped = new (std::nothrow) Buffer(made);
    if (wrapped == nullptr) {
      made->Release();
      return kOutOfMemory;
    }
    *buffer = wrapped;
    return result(hr);
  }

  void release() override {
    device_->Release();
    delete this;
  }

  // Releases the device object on a thread of its own, after the loader has
  // finished unloading the library that holds it (see releaseAtUnload).
  void releaseLater() {
    const HANDLE thread =
        CreateThread(nullptr, 0, releaseFunctionOf(device_), device_, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
    delete this;
  }

 private:
  IDirectSound* device_;
};

}  // namespace

std::int32_t createDevice(SoundDevice** device) {
  if (device == nullptr) return kInvalidParam;
  *device = nullptr;
  IDirectSound* made = nullptr;
  const HRESULT hr = DirectSoundCreate(nullptr, &made, nullptr);
  if (FAILED(hr)) return result(hr);
  // DirectSound's mixing thread, and the thread that releases a device left
  // behind at an unload, run DirectSound's code: it must stay loaded even
  // when the library that imported it goes.
  platform::pinLibraryOf(reinterpret_cast<const void*>(releaseFunctionOf(made)));
  Device* wrapped = new (std::nothrow) Device(made);
  if (wrapped == nullptr) {
    made->Release();
    return kOutOfMemory;
  }
  *device = wrapped;
  return kOk;
}

void releaseAtUnload(SoundDevice* device, SoundBuffer* buffer) {
  // At process exit the other threads are gone, perhaps in the middle of
  // DirectSound's work, holding its locks; the system reclaims everything.
  if (platform::processIsEnding()) return;
  // Releasing a device waits for DirectSound's mixing thread to end, and a
  // thread cannot end while the unloading thread holds the loader lock. So
  // the release happens on a new thread, which starts once the unload is
  // done and runs DirectSound's Release alone, nothing of the unloaded
  // library; it frees the device's buffer with the device.
  if (buffer != nullptr) static_cast<Buffer*>(buffer)->forget();
  if (device != nullptr) static_cast<Device*>(device)->releaseLater();
}

}  // namespace platform::sound
