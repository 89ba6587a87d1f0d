// Memory that the C interface hands to its caller: allocated with malloc,
// so that zelk_free and zelk_free_entries release it whichever C runtime
// the caller uses, and freed here when a run fails before handing it over.
#ifndef ZELK_CAPI_C_MEMORY_H
#define ZELK_CAPI_C_MEMORY_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <zelk_c.h>

namespace zelk {

// Bytes that grow at the end. Throws std::bad_alloc when they cannot.
class MallocBuffer {
 public:
  MallocBuffer() = default;
  MallocBuffer(const MallocBuffer&) = delete;
  MallocBuffer& operator=(const MallocBuffer&) = delete;
  ~MallocBuffer() { std::free(data_); }

  void Append(const void* bytes, size_t count) {
    if (count == 0) return;
    if (count > capacity_ - size_) {
      size_t wanted = std::max(size_ + count, capacity_ < 4096 ? size_t{4096} : capacity_ * 2);
      if (wanted < size_ + count) throw std::bad_alloc();
      void* grown = std::realloc(data_, wanted);
      if (!grown) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      capacity_ = wanted;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }
  size_t size() const { return size_; }
  // The bytes, now the caller's; null when there are none.
  void* Release() {
    void* bytes = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return bytes;
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Entries made one by one, released to the caller all at once.
class EntryList {
 public:
  EntryList() = default;
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;
  ~EntryList() {
    for (zelk_entry& entry : entries_) {
      std::free(entry.name);
      std::free(entry.data);
    }
  }

  // A new last entry named name (copied), without data.
  zelk_entry& Add(const std::string& name, uint64_t size, bool failed) {
    entries_.reserve(entries_.size() + 1);  // so that push_back cannot fail
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, name.c_str(), name.size() + 1);
    entries_.push_back({copy, size, failed ? 1 : 0, nullptr});
    return entries_.back();
  }
  zelk_entry& back() { return entries_.back(); }

  // Hands the entries over as one malloc'd array.
  void Release(zelk_entry** out, size_t* count) {
    zelk_entry* array = nullptr;
    if (!entries_.empty()) {
      array = static_cast<zelk_entry*>(std::malloc(entries_.size() * sizeof(zelk_entry)));
      if (!array) throw std::bad_alloc();
      std::memcpy(array, entries_.data(), entries_.size() * sizeof(zelk_entry));
    }
    *out = array;
    *count = entries_.size();
    entries_.clear();
  }

 private:
  std::vector<zelk_entry> entries_;
};

}  // namespace zelk

#endif
