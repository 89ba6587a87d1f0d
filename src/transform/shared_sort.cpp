#include "transform/shared_sort.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "transform/bucket_map.h"
#include "transform/bucket_sort.h"
#include "platform/check.h"
#include "transform/deep_sort.h"

namespace zelk {
namespace {

// With the key base 5 bytes below the position, the first key word holds
// the context bytes at distances 2 to 5; the bucket fixes distances 0 and 1.
constexpr int32_t kFirstKeyDepth = 5;

// Blocks with fewer selected entries are sorted by their own sorter alone:
// waking helpers would cost more than they save.
constexpr int32_t kSharedLoopEntries = 1 << 16;
static_assert(kSharedLoopEntries >= kBucketMapLength, "helpers sort no block that maps its buckets");
// A loop is cut into about this many pieces, none smaller than
// kMinPieceEntries, so that helpers joining late still find work and the
// pieces left at the end are short.
constexpr int32_t kPiecesPerLoop = 256;
constexpr int32_t kMinPieceEntries = 1 << 10;

// The cuts between pieces of about equal numbers of selected entries.
std::vector<int32_t> CutIntoPieces(const SortState& ss, int32_t selected) {
  int32_t pieceEntries = std::max(selected / kPiecesPerLoop, kMinPieceEntries);
  std::vector<int32_t> cuts{0};
  int32_t inPiece = 0;
  for (int32_t g = 0; g < kBuckets; g++) {
    inPiece += ss.bucketEnd[g] - ss.bucketStart[g];
    if (inPiece >= pieceEntries) {
      cuts.push_back(g + 1);
      inPiece = 0;
    }
  }
  if (cuts.back() != kBuckets) cuts.push_back(kBuckets);
  return cuts;
}

}  // namespace

void SortBucketRange(SortState& ss, int32_t from, int32_t to) {
  int32_t* sa = ss.suffixArray;
  const uint8_t* keyBase = ss.block - kFirstKeyDepth;
  auto sort = [&](int32_t g) {
    // Most buckets of a small or skewed block hold no two selected entries.
    if (ss.bucketEnd[g] - ss.bucketStart[g] < 2) return;
    ss.currentBucket = g;
    WordQuickSort(ss, sa + ss.bucketStart[g], sa + ss.bucketEnd[g], keyBase);
  };
  if (ss.length >= kBucketMapLength) {
    for (int32_t g = from; g < to; g++) sort(g);
    return;
  }
  // A short block: only the buckets it uses.
  ForBucketsInUse(ss, from, to, sort);
}

void SharedSort::SortBuckets(SortState& ss) {
  // At most every other position is selected: a short block never counts.
  if (ss.length < kSharedLoopEntries) return SortBucketRange(ss, 0, kBuckets);
  int32_t selected = 0;
  for (int32_t g = 0; g < kBuckets; g++) selected += ss.bucketEnd[g] - ss.bucketStart[g];
  if (selected < kSharedLoopEntries) return SortBucketRange(ss, 0, kBuckets);

  Loop loop;
  loop.owner = &ss;
  loop.cuts = CutIntoPieces(ss, selected);
  loop.budget.store(ss.budget, std::memory_order_relaxed);
  ss.budget = 0;
  ss.budgetPool = &loop.budget;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(&loop);
  }
  changed_.notify_all();
  std::exception_ptr failure;
  try {
    SortPieces(loop, ss);
  } catch (...) {
    failure = std::current_exception();
    Abandon(loop);
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    open_.erase(std::find(open_.begin(), open_.end(), &loop));
    changed_.wait(lock, [&loop] { return loop.helpers == 0; });
  }
  ss.budgetPool = nullptr;
  if (failure) std::rethrow_exception(failure);
  if (loop.abandoned.load(std::memory_order_relaxed)) throw SortAbandoned();
}

void SharedSort::Help(SortState& own) {
  std::unique_lock<std::mutex> lock(mutex_);
  helping_++;
  while (!stopped_) {
    if (HelpOne(lock, own) || JoinCrew(lock)) continue;
    if (inputsEnded_ && expected_ == 0) break;
    changed_.wait(lock);
  }
  helping_--;
}

bool SharedSort::JoinCrew(std::unique_lock<std::mutex>& lock) {
  auto open = std::find_if(crews_.begin(), crews_.end(), [](const Crew* crew) {
    return !crew->leave_.load(std::memory_order_relaxed);
  });
  if (open == crews_.end()) return false;
  Crew& crew = **open;
  crew.helpers_.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  crew.Work();
  lock.lock();
  crew.helpers_.fetch_sub(1, std::memory_order_relaxed);
  changed_.notify_all();
  return true;
}

void SharedSort::HelpOpen(SortState& own) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_ && HelpOne(lock, own)) {
  }
}

bool SharedSort::HelpOne(std::unique_lock<std::mutex>& lock, SortState& own) {
  auto open = std::find_if(open_.begin(), open_.end(), [](const Loop* loop) {
    return loop->nextPiece.load(std::memory_order_relaxed) < loop->pieces();
  });
  if (open == open_.end()) return false;
  Loop& loop = **open;
  loop.helpers++;
  lock.unlock();
  HelpWith(loop, own);
  lock.lock();
  loop.helpers--;
  changed_.notify_all();
  return true;
}

void SharedSort::Expect() {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_++;
}

void SharedSort::Sorted() {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_--;
  changed_.notify_all();
}

void SharedSort::InputsEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  inputsEnded_ = true;
  changed_.notify_all();
}

void SharedSort::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  for (Crew* crew : crews_) crew->leave_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
}

int SharedSort::Helping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return helping_;
}

void SharedSort::SortPieces(Loop& loop, SortState& ss) {
  while (!loop.abandoned.load(std::memory_order_relaxed)) {
    size_t k = loop.nextPiece.fetch_add(1, std::memory_order_relaxed);
    if (k >= loop.pieces()) return;
    SortBucketRange(ss, loop.cuts[k], loop.cuts[k + 1]);
  }
}

// Everyone stops at the next piece or the next refill of the budget.
void SharedSort::Abandon(Loop& loop) {
  loop.abandoned.store(true, std::memory_order_relaxed);
  loop.budget.store(INT64_MIN / 2, std::memory_order_relaxed);
}

// The helper sorts the owner's block through its own state: the block, its
// suffix array and bucket tables as the owner set them up (none of which the
// owner changes while the loop is open, but for the slots of its own
// pieces), with anchors and a run cache of its own.
void SharedSort::HelpWith(Loop& loop, SortState& own) {
  const SortState& owner = *loop.owner;
  own.block = owner.block;
  own.length = owner.length;
  own.suffixArray = owner.suffixArray;
  own.splitDepth = 0;
  std::memcpy(own.bucketStart, owner.bucketStart, (kBuckets + 1) * sizeof(int32_t));
  std::memcpy(own.bucketEnd, owner.bucketEnd, (kBuckets + 1) * sizeof(int32_t));
  own.budget = 0;
  own.budgetPool = &loop.budget;
  own.nesting = 0;
  own.nestingLimit = owner.nestingLimit;
  try {
    BeginDeepSort(own, own.length);
    SortPieces(loop, own);
  } catch (...) {
    // A piece left half sorted cannot be handed on: the block falls back.
    Abandon(loop);
  }
  EndDeepSort(own);
  own.budgetPool = nullptr;
}

namespace {

constexpr int kRoundShift = 40;
constexpr int kCountShift = 20;
constexpr uint64_t kItemMask = (uint64_t{1} << kCountShift) - 1;

void Pause() {
#ifdef __SSE2__
  _mm_pause();
#endif
}

}  // namespace

SharedSort::Crew::Crew(SharedSort* shared, When when) {
  if (!shared) return;
  {
    std::lock_guard<std::mutex> lock(shared->mutex_);
    if (shared->stopped_ || (when == kIdle && shared->helping_ == 0)) return;
    shared_ = shared;
    shared->crews_.push_back(this);
  }
  shared->changed_.notify_all();
}

void SharedSort::Crew::Close() {
  if (!shared_) return;
  leave_.store(true, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(shared_->mutex_);
  shared_->crews_.erase(std::find(shared_->crews_.begin(), shared_->crews_.end(), this));
  shared_->changed_.wait(lock, [this] { return helpers_.load(std::memory_order_relaxed) == 0; });
  shared_ = nullptr;
}

void SharedSort::Crew::Run(Task task, void* context, int32_t count) {
  Run(task, context, count, nullptr, nullptr);
}

void SharedSort::Crew::Run(Task task, void* context, int32_t count, Step step,
                           void* stepContext) {
  ZELK_CHECK(count >= 0 && count <= kMaxItems);
  task_ = task;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  uint64_t next = ((round_.load(std::memory_order_relaxed) >> kRoundShift) + 1) << kRoundShift;
  round_.store(next | uint64_t(count) << kCountShift, std::memory_order_release);
  std::exception_ptr failure;
  if (step) {
    try {
      while (done_.load(std::memory_order_acquire) < count) {
        if (step(stepContext)) continue;
        if (!DoNext(round_.load(std::memory_order_relaxed))) Pause();
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  while (DoNext(round_.load(std::memory_order_relaxed))) {
  }
  while (done_.load(std::memory_order_acquire) < count) Pause();
  if (failure) std::rethrow_exception(failure);
}

bool SharedSort::Crew::DoNext(uint64_t state) {
  for (;;) {
    uint64_t item = state & kItemMask;
    if (item >= ((state >> kCountShift) & kItemMask)) return false;
    if (round_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      break;
  }
  task_(context_, static_cast<int32_t>(state & kItemMask));
  done_.fetch_add(1, std::memory_order_release);
  return true;
}

void SharedSort::Crew::Work() {
  // Rounds follow each other within microseconds while the scans run, so
  // the helper spins for the next; when none comes for a while it lets the
  // core go between looks.
  int idle = 0;
  while (!leave_.load(std::memory_order_relaxed)) {
    if (DoNext(round_.load(std::memory_order_acquire))) {
      idle = 0;
    } else if (++idle < 4096) {
      Pause();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace zelk
