// Threads that help sort the buckets of blocks in work. A block's bucket
// loop is cut into pieces of about equal size, each a run of consecutive
// buckets; while the loop is open, the block's own sorter and any helper
// take the next piece and sort it on their own SortState (their own anchors,
// run cache and nesting count). Each bucket's order is fixed by the block,
// and a sorter takes anchors only from buckets it has finished itself, so
// the result is the same whoever sorts which piece.
//
// After the loop, a block's scans may take a crew: helpers that stay with
// the block and do items of the rounds its sorter hands out. An item's
// result depends on the item alone, never on who does it.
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
  // The helpers with one block's scans while the crew lives. The block's
  // sorter runs rounds; an idle helper joins an open crew and does items of
  // its rounds until the crew closes.
  class Crew {
   public:
    using Task = void (*)(void* context, int32_t item);
    // Opens a crew for idle helpers of shared; with none idle (or no
    // shared), the crew stays closed and the sorter does every item. A
    // crew opened ahead opens even with none idle yet, for the workers
    // that run out of blocks while it lives.
    enum When { kIdle, kAhead };
    explicit Crew(SharedSort* shared, When when = kIdle);
    // Closes the crew: returns once every helper has left. The helpers
    // then go on to other work; the crew runs any later rounds alone.
    void Close();
    ~Crew() { Close(); }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Items [0, count) of task, count at most kMaxItems, done by the sorter
    // and the crew's helpers; returns once every one is done.
    void Run(Task task, void* context, int32_t count);
    // Run, the sorter doing steps of other work while the helpers take the
    // items: it takes items itself only when step(stepContext) returns
    // false, having none to do. What a step throws is passed on once every
    // item is done. Without a step it is the Run above.
    using Step = bool (*)(void* context);
    void Run(Task task, void* context, int32_t count, Step step, void* stepContext);
    // Whether helpers may join: some were idle when the crew opened.
    bool Open() const { return shared_ != nullptr; }
    // Whether a helper is with the crew now: a round of one item is then
    // not worth handing out.
    bool Helped() const { return helpers_.load(std::memory_order_relaxed) > 0; }

    static constexpr int32_t kMaxItems = (1 << 20) - 1;

   private:
    friend class SharedSort;
    // A helper's part: items of the rounds until the crew closes.
    void Work();
    // Takes the next item of the round that state names, if one is left,
    // and does it.
    bool DoNext(uint64_t state);

    SharedSort* shared_ = nullptr;
    // The round: its number (bits 40 and up), its item count (bits 20 to
    // 39) and the next item to take (bits 0 to 19). An item is taken by
    // raising the next item; the round's task and context are read only
    // after, and stay until every item of the round is done.
    std::atomic<uint64_t> round_{0};
    std::atomic<int32_t> done_{0};
    Task task_ = nullptr;
    void* context_ = nullptr;
    // Wakes the helpers that sleep for the next round or for the crew's
    // end.
    void Wake();

    std::atomic<bool> leave_{false};
    std::atomic<int> helpers_{0};
    // Helpers that found no round for a while sleep on wake_ until the
    // round changes or the crew closes.
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    std::atomic<int> sleepers_{0};
  };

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
  // Threads in Help now.
  int Helping();
  // Other work that a crew's helpers do while no item of its rounds is
  // left: work(context) does a short piece of it and answers whether it
  // found any; it never throws. Set before the helpers run.
  using SideWork = bool (*)(void* context);
  void SetSideWork(SideWork work, void* context) {
    sideWork_ = work;
    sideContext_ = context;
  }
  // Helpers with a crew now, who may do side work soon.
  int CrewHelpers() const { return crewHelpers_.load(std::memory_order_relaxed); }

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
  // Joins the earliest open crew; false when there is none.
  bool JoinCrew(std::unique_lock<std::mutex>& lock);
  static void SortPieces(Loop& loop, SortState& ss);
  static void Abandon(Loop& loop);
  void HelpWith(Loop& loop, SortState& own);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Loop*> open_;
  std::vector<Crew*> crews_;
  int helping_ = 0;  // threads in Help
  int expected_ = 0;  // blocks taken whose loops have not ended
  bool inputsEnded_ = false;
  bool stopped_ = false;
  std::atomic<int> crewHelpers_{0};
  SideWork sideWork_ = nullptr;
  void* sideContext_ = nullptr;
};

}  // namespace zelk

#endif
