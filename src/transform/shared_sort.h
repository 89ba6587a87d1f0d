// Threads that help sort the buckets of blocks in work. A block's bucket
// loop is cut into pieces of about equal size, each a run of consecutive
// buckets; while the loop is open, the block's own sorter and any helper
// take the next piece and sort it on their own SortState (their own anchors,
// run cache and nesting count). Each bucket's order is fixed by the block,
// and a sorter takes anchors only from buckets it has finished itself, so
// the result is the same whoever sorts which piece.
#ifndef ZELK_TRANSFORM_SHARED_SORT_H
#define ZELK_TRANSFORM_SHARED_SORT_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "transform/sort_state.h"

namespace zelk {

// Sorts the selected entries of buckets [from, to) of ss's block, in order.
void SortBucketRange(SortState& ss, int32_t from, int32_t to);

class SharedSort {
 public:
  SharedSort() = default;
  SharedSort(const SharedSort&) = delete;
  SharedSort& operator=(const SharedSort&) = delete;

  // The bucket loop of ss's block, open to helpers while it runs; the
  // block's work budget (ss.budget) is shared by everyone sorting it.
  // Returns once every piece is sorted and every helper has left. Throws
  // SortAbandoned when the budget or a nesting limit runs out, or a helper
  // cannot go on; what ss's own pieces throw is passed on.
  void SortBuckets(SortState& ss);

  // Joins open bucket loops, sorting on own, until none is open and none
  // will open: the inputs have ended and every block expected is sorted,
  // or the run stopped.
  void Help(SortState& own);
  // Helps the loops open now, the earliest first, until none has pieces
  // left: a sorter does so before it sorts a block of its own, so that the
  // blocks ahead of it, which the coder needs first, are finished first.
  void HelpOpen(SortState& own);
  // A block has been taken for sorting: helpers stay for its loop. Called
  // under the lock that hands out blocks, so that it comes before any
  // InputsEnded that a later taker sees; Sorted ends it.
  void Expect();
  void Sorted();
  // No block will be taken any more.
  void InputsEnded();
  // Helpers leave the loops after their current piece and return.
  void Stop();

 private:
  struct Loop {
    const SortState* owner;
    std::vector<int32_t> cuts;  // piece k is buckets [cuts[k], cuts[k + 1])
    std::atomic<size_t> nextPiece{0};
    std::atomic<int64_t> budget{0};  // work units not yet handed to a sorter
    std::atomic<bool> abandoned{false};
    int helpers = 0;  // under mutex_
    size_t pieces() const { return cuts.size() - 1; }
  };

  // Helps the earliest open loop with pieces left; false when there is
  // none. Takes lock as held and returns with it held.
  bool HelpOne(std::unique_lock<std::mutex>& lock, SortState& own);
  static void SortPieces(Loop& loop, SortState& ss);
  static void Abandon(Loop& loop);
  void HelpWith(Loop& loop, SortState& own);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Loop*> open_;
  int expected_ = 0;  // blocks taken whose loops have not ended
  bool inputsEnded_ = false;
  bool stopped_ = false;
};

}  // namespace zelk

#endif
