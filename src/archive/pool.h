// Things of one kind, made as they are needed up to a limit, each either
// free or in use: unpacking's block slots and workspaces, packing's log
// chunks. Not locked: the pipeline's lock guards it.
#ifndef ZELK_ARCHIVE_POOL_H
#define ZELK_ARCHIVE_POOL_H

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace zelk {

template <typename T>
struct Pool {
  // Both lists are reserved for the limit before anything is handed out:
  // handing one back never allocates, so no thread fails doing it (nor a
  // destructor that hands one back), and adding one allocates only what it
  // makes. Throws std::bad_alloc when the lists cannot be had.
  explicit Pool(size_t most) : limit(most) {
    free.reserve(limit);
    all.reserve(limit);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // One more in free, made by make (null when its memory cannot be had),
  // when the limit and memory allow; false otherwise, and then the limit is
  // what there is.
  template <typename Make>
  bool Add(Make make) {
    if (all.size() >= limit) return false;
    try {
      std::unique_ptr<T> made = make();
      if (!made) throw std::bad_alloc();
      free.push_back(made.get());
      all.push_back(std::move(made));
      return true;
    } catch (...) {
      limit = all.size();
      return false;
    }
  }

  // A free one, made by make when none is free; null when the limit or
  // memory allows no more.
  template <typename Make>
  T* Take(Make make) {
    if (free.empty() && !Add(make)) return nullptr;
    T* taken = free.back();
    free.pop_back();
    return taken;
  }

  // Hands one taken from this pool back. Never allocates.
  void Release(T* one) noexcept { free.push_back(one); }

  size_t limit;
  std::vector<std::unique_ptr<T>> all;
  std::vector<T*> free;
};

}  // namespace zelk

#endif
