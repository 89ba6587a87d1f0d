// Readers and writers for the tests of the library's stream calls, and the
// entries of a small archive that covers what an entry can be.
#ifndef ZELK_TESTS_LIBRARY_STREAMS_H
#define ZELK_TESTS_LIBRARY_STREAMS_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zelk.h>

namespace zelk::test {

// Reads bytes in pieces of at most chunk bytes, fewer than asked for, as a
// pipe or a socket delivers them; every copy reads from the start.
inline Reader ChunkedReader(const std::string& bytes, size_t chunk) {
  return [&bytes, chunk, at = size_t{0}](void* data, size_t size) mutable -> long {
    size_t n = std::min({size, chunk, bytes.size() - at});
    std::memcpy(data, bytes.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

// Appends every piece to out.
inline Writer AppendingWriter(std::string& out) {
  return [&out](const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
    return true;
  };
}

struct Entry {
  std::string name;
  bool failed;
  std::string data;
};

// An empty entry, one of several 1 KiB blocks, one in a directory, a failed
// one and one behind it.
inline std::vector<Entry> SampleEntries() {
  std::string text;
  for (int i = 0; text.size() < 3600; i++) text += "line " + std::to_string(i * i % 97) + "\n";
  std::string values;
  for (int i = 0; i < 700; i++) values.push_back(static_cast<char>(i * 7 % 256));
  return {{"empty", false, ""},
          {"text.txt", false, text},
          {"dir/values.bin", false, values},
          {"missing", true, ""},
          {"last", false, "banana"}};
}

constexpr int32_t kSampleBlockSize = 1024;

// The entries as unpacking into memory gives them: a failed entry has no name.
inline std::vector<Entry> Restorable(std::vector<Entry> entries) {
  for (Entry& e : entries)
    if (e.failed) e.name.clear();
  return entries;
}

inline std::vector<PackSource> MemorySources(const std::vector<Entry>& entries) {
  std::vector<PackSource> sources;
  for (const Entry& e : entries)
    sources.push_back(e.failed ? PackSource{e.name, nullptr, 0}
                               : MemorySource(e.name, e.data.data(), e.data.size()));
  return sources;
}

inline std::vector<PackSource> ChunkedSources(const std::vector<Entry>& entries, size_t chunk) {
  std::vector<PackSource> sources;
  for (const Entry& e : entries)
    sources.push_back({e.name, e.failed ? nullptr : ChunkedReader(e.data, chunk), 0});
  return sources;
}

}  // namespace zelk::test

#endif
