#include "datafiles.h"

#include <map>
#include <memory>
#include <new>

namespace kinetra {
namespace {

// Records by handle. `g_cursor` is the handle a new handle is searched from:
// the most recently allocated one, or after a release the one that followed it.
// Made when the library is loaded, so it outlives the handle table (made at
// the first handle): Simulators that go with the library still end and close
// their result files here, and a record left open closes its file as it goes.
std::map<std::int32_t, std::unique_ptr<DataFileRecord>> g_records;
std::int32_t g_cursor = 0;

std::int32_t setText(ChannelData& data, std::int32_t channel, const char* text,
                     std::string ChannelInfo::*field) {
  if (channel < 0 || channel >= data.channelCount ||
      static_cast<std::size_t>(channel) >= data.infos.size()) {
    return kFileNotOpen;
  }
  try {
    data.infos[static_cast<std::size_t>(channel)].*field = text != nullptr ? text : "";
  } catch (const std::bad_alloc&) {
    return kFileBadArgument;
  }
  return kFileOk;
}

}  // namespace

std::int32_t registerDataFile(platform::OutputFile stream, const platform::FileIdentity& identity,
                              const char* path) {
  // Walk forward over handles that are taken one after the other.
  std::int32_t handle = g_records.empty() ? 1 : g_cursor + 1;
  while (g_records.count(handle) != 0) ++handle;
  try {
    auto record = std::make_unique<DataFileRecord>();
    record->handle = handle;
    record->stream = std::move(stream);
    record->identity = identity;
    record->path = path != nullptr ? path : "";
    g_records.emplace(handle, std::move(record));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  g_cursor = handle;
  return handle;
}

std::int32_t unregisterDataFile(std::int32_t handle) {
  auto it = g_records.find(handle);
  if (it == g_records.end()) return kFileBadStructure;
  it = g_records.erase(it);
  if (g_records.empty()) {
    g_cursor = 0;
  } else {
    // The search for the next handle goes on from the one that followed
    // (the ring wraps to the first).
    g_cursor = (it != g_records.end() ? it : g_records.begin())->first;
  }
  return kFileOk;
}

DataFileRecord* findDataFile(std::int32_t handle) {
  auto it = g_records.find(handle);
  return it == g_records.end() ? nullptr : it->second.get();
}

DataFileRecord* findDataFileByIdentity(const platform::FileIdentity& identity) {
  for (auto& entry : g_records) {
    DataFileRecord& record = *entry.second;
    if (record.stream.isOpen() && record.identity == identity) return &record;
  }
  return nullptr;
}

bool fileInUse(const platform::FileIdentity& identity) {
  return findDataFileByIdentity(identity) != nullptr || platform::mappedIntoProcess(identity);
}

std::int32_t allocateChannelData(ChannelData& data, std::int32_t valueCount,
                                 std::int32_t channelCount) {
  if (valueCount < 0 || channelCount < 0) return kFileBadArgument;
  freeChannelData(data);
  try {
    std::vector<ChannelInfo> infos(static_cast<std::size_t>(channelCount));
    for (ChannelInfo& info : infos) info.valueCount = valueCount;
    std::vector<std::vector<double>> values(static_cast<std::size_t>(channelCount));
    for (auto& column : values) column.assign(static_cast<std::size_t>(valueCount), 0.0);
    data.infos = std::move(infos);
    data.values = std::move(values);
  } catch (const std::bad_alloc&) {
    return kFileBadStructure;
  } catch (const std::length_error&) {
    return kFileBadStructure;
  }
  data.channelCount = channelCount;
  return kFileOk;
}

std::int32_t setChannelPath(ChannelData& data, std::int32_t channel, const char* text) {
  return setText(data, channel, text, &ChannelInfo::path);
}

std::int32_t setChannelName(ChannelData& data, std::int32_t channel, const char* text) {
  return setText(data, channel, text, &ChannelInfo::name);
}

std::int32_t setChannelUnit(ChannelData& data, std::int32_t channel, const char* text) {
  return setText(data, channel, text, &ChannelInfo::unit);
}

void freeChannelData(ChannelData& data) {
  data.channelCount = 0;
  std::vector<ChannelInfo>().swap(data.infos);
  std::vector<std::vector<double>>().swap(data.values);
}

}  // namespace kinetra
