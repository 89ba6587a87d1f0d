// Things of one kind, made as they are needed up to a limit, each either
// free or in use: unpacking's block slots and workspaces, packing's log
// chunks. Not locked: the pipeline's lock guards it. Delete says how one
// made is given back, for things cut from memory that the pool's owner
// holds.
#ifndef ZELK_ARCHIVE_POOL_H
#define ZELK_ARCHIVE_POOL_H

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace zelk {

template <typename T, typename Delete = std::default_delete<T>>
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
      std::unique_ptr<T, Delete> made = make();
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

  // Room in the lists for up to room things, so that the limit may be
  // raised that far later. Throws std::bad_alloc.
  void Reserve(size_t room) {
    free.reserve(room);
    all.reserve(room);
  }
  // Raises the limit by more, as far as the lists have room.
  void Raise(size_t more) {
    size_t room = free.capacity() < all.capacity() ? free.capacity() : all.capacity();
    limit = limit + more < room ? limit + more : room;
  }

  // Hands one taken from this pool back. Never allocates.
  void Release(T* one) noexcept { free.push_back(one); }

  size_t limit;
  std::vector<std::unique_ptr<T, Delete>> all;
  std::vector<T*> free;
};

}  // namespace zelk

#endif
