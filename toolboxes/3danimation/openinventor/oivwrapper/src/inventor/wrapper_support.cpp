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

// Never destroyed: exports may run at exit. It lies in the library's own
// storage; what it holds on the heap goes when the host releases the
// library (releaseRegistry).
Registry& registry() { return platform::lastingObject<Registry>(); }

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

void releaseRegistry() {
  // Blocks the host still holds stay its own.
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  decltype(r.blocks)().swap(r.blocks);
}

std::size_t registeredBlockCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.blocks.size();
}

char* giveText(std::size_t capacity) {
  char* text = new char[capacity > 0 ? capacity : 1]();
  try {
    registerBlock(text, &releaseText);
  } catch (...) {
    delete[] text;
    throw;
  }
  return text;
}

char* giveText(const std::string& text) {
  char* block = giveText(text.size() + 1);
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

}  // namespace scenebridge
