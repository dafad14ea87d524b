#include "wrapper_support.h"

#include <platform/lasting.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace scenebridge {

WrapperException::WrapperException(const char* first, const char* second) {
  std::fputs("runtime error : ", stderr);
  std::fputs(first, stderr);
  std::fputs("  ", stderr);
  std::fputs(second, stderr);
  std::fflush(stderr);
}

namespace {

// The registry is touched from the host's thread only, but library callbacks
// may run elsewhere; a private lock keeps it consistent either way.
struct Registry {
  std::mutex lock;
  std::unordered_map<void*, Releaser> blocks;
};

// Never destroyed: exports may run at exit.
Registry& registry() { return platform::lastingObject<Registry>(); }

// When the library is released, the registry's own storage goes with it;
// blocks the host still holds stay its own.
platform::OnRelease registryRelease([] {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  decltype(r.blocks)().swap(r.blocks);
});

void releaseText(void* block) { delete[] static_cast<char*>(block); }

}  // namespace

void registerBlock(void* block, Releaser release) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.blocks[block] = release;
}

bool forgetBlock(void* block) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.blocks.erase(block) != 0;
}

bool releaseBlock(void* block) {
  Releaser release = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.blocks.find(block);
    if (it == r.blocks.end()) return false;
    release = it->second;
    r.blocks.erase(it);
  }
  release(block);
  return true;
}

std::size_t registeredBlockCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.blocks.size();
}

char* giveText(std::size_t capacity) {
  char* text = new char[capacity > 0 ? capacity : 1]();
  registerBlock(text, &releaseText);
  return text;
}

char* giveText(const std::string& text) {
  char* block = giveText(text.size() + 1);
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

}  // namespace scenebridge
