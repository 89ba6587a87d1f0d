#include "archive/unpack_pipeline.h"

#include <algorithm>

#include <zelk.h>

#include "platform/failures.h"

namespace zelk {

UnpackPipeline::UnpackPipeline(int threads, int32_t blockSize,
                               const std::atomic<int>* interrupted)
    : blockSize_(blockSize),
      interrupted_(interrupted),
      threadLimit_(threads > 1 ? static_cast<size_t>(threads) - 1 : 0),
      // One slot being decoded into while the others are restored or wait
      // for their turn to be written.
      slots_(threads > 1 ? static_cast<size_t>(threads) + 1 : 1),
      // At most one workspace for each thread that restores blocks.
      workspaces_(std::max<size_t>(1, threadLimit_)) {
  if (!AddSlot() || !AddWorkspace()) ThrowNotEnoughMemory();
}

bool UnpackPipeline::AddSlot() {
  return slots_.Add([&] {
    auto slot = std::make_unique<BlockSlot>();
    slot->block = AllocateLargePageArray<uint8_t>(static_cast<size_t>(blockSize_));
    return slot->block ? std::move(slot) : nullptr;
  });
}

bool UnpackPipeline::AddWorkspace() {
  return workspaces_.Add([&] {
    // Default-initialised: the tables are written before they are read.
    std::unique_ptr<InverseWorkspace> workspace(new InverseWorkspace);
    workspace->links = AllocateLargePageArray<int32_t>(static_cast<size_t>(blockSize_) + 1);
    bool tables = ReserveInverseTables(workspace->tables, blockSize_);
    return workspace->links && tables ? std::move(workspace) : nullptr;
  });
}

UnpackPipeline::~UnpackPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
}

BlockSlot& UnpackPipeline::FreeSlot() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (slots_.free.empty() && !failure_) AddSlot();
  changed_.wait(lock, [&] { return !slots_.free.empty() || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return *slots_.free.back();
}

void UnpackPipeline::Restore(BlockSlot& slot, int32_t n, int32_t primary, bool restore, Show show,
                             Deliver deliver) {
  Item item;
  item.slot = &slot;
  item.n = n;
  item.primary = primary;
  item.restore = restore;
  item.show = std::move(show);
  item.deliver = std::move(deliver);
  // Without threads to hand it to, it is restored here, now.
  if (threadLimit_ == 0) {
    Invert(item);
    item.inverted = true;
  }
  Queue(std::move(item));
}

void UnpackPipeline::Then(std::function<void()> action) {
  Item item;
  item.action = std::move(action);
  Queue(std::move(item));
}

void UnpackPipeline::Queue(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (item.slot) {
    std::vector<BlockSlot*>& free = slots_.free;
    free.erase(std::find(free.begin(), free.end(), item.slot));
    // A block to invert and no thread waiting for one: one more thread.
    if (!item.inverted && idle_ == 0 && threads_.size() < threadLimit_) {
      try {
        threads_.emplace_back([this] { InvertLoop(); });
        idle_++;
      } catch (...) {
        // Without it the threads there are do the work, or this one.
        if (threads_.empty()) {
          threadLimit_ = 0;
          Item& queued = items_.emplace_back(std::move(item));
          lock.unlock();
          Invert(queued);
          lock.lock();
          queued.inverted = true;
          RunReady(lock);
          return;
        }
      }
    }
  }
  items_.push_back(std::move(item));
  changed_.notify_all();
  RunReady(lock);
}

void UnpackPipeline::Finish(std::exception_ptr decoding) {
  if (decoding) Then([decoding] { std::rethrow_exception(decoding); });
  std::unique_lock<std::mutex> lock(mutex_);
  decoded_ = true;
  RunReady(lock);
  changed_.wait(lock, [&] { return !running_ && (items_.empty() || failure_); });
  if (failure_) std::rethrow_exception(failure_);
}

void UnpackPipeline::InvertLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The next block that no thread has taken yet; actions need no work.
    Item* item = nullptr;
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      if (nextToInvert_ < firstIndex_) nextToInvert_ = firstIndex_;
      while (nextToInvert_ - firstIndex_ < items_.size()) {
        Item& candidate = items_[nextToInvert_ - firstIndex_];
        nextToInvert_++;
        if (candidate.slot) {
          item = &candidate;
          return true;
        }
      }
      return false;
    });
    if (stopping_) return;
    idle_--;
    // A block that others are not being restored beside gets their share
    // of the cores for its walk: those of the inverting threads, and the
    // decoding thread's once it has finished. A walker more would take
    // turns with the decoding thread, whose speed is the pipeline's.
    size_t busy = threads_.size() - idle_;
    size_t cores = threadLimit_ + (decoded_ ? 1 : 0);
    item->walkers = static_cast<int>(std::max<size_t>(1, cores / busy));
    lock.unlock();
    // Items stay where they are until they have run, and an item runs only
    // once it is inverted: item is this thread's until then.
    Invert(*item);
    lock.lock();
    item->inverted = true;
    idle_++;
    RunReady(lock);
  }
}

void UnpackPipeline::Invert(Item& item) {
  InverseWorkspace* workspace;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<InverseWorkspace*>& free = workspaces_.free;
    if (free.empty()) AddWorkspace();
    // The workspaces in use come back when their blocks are restored.
    changed_.wait(lock, [&] { return !free.empty(); });
    workspace = free.back();
    free.pop_back();
  }
  uint8_t* block = item.slot->block.get();
  try {
    if (item.restore)
      InvertTransform(block, item.n, item.primary, workspace->links.get(), workspace->tables,
                      item.walkers, interrupted_);
    else
      CheckTransform(block, item.n, item.primary, workspace->links.get(), workspace->tables,
                     item.walkers, interrupted_);
  } catch (...) {
    item.damage = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  workspaces_.free.push_back(workspace);
  changed_.notify_all();
}

void UnpackPipeline::RunReady(std::unique_lock<std::mutex>& lock) {
  if (running_) return;
  running_ = true;
  while (!items_.empty() && !failure_) {
    Item& front = items_.front();
    if (front.slot && !front.inverted) break;
    Item item = std::move(front);
    items_.pop_front();
    firstIndex_++;
    lock.unlock();
    std::exception_ptr failed;
    try {
      Run(item);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed) failure_ = failed;
    if (item.slot) slots_.free.push_back(item.slot);
    changed_.notify_all();
  }
  running_ = false;
  changed_.notify_all();
}

void UnpackPipeline::Run(Item& item) {
  if (!item.slot) {
    item.action();
    return;
  }
  if (item.show) item.show();
  if (item.damage) std::rethrow_exception(item.damage);
  if (item.restore && item.deliver)
    item.deliver(item.slot->block.get(), static_cast<size_t>(item.n));
}

}  // namespace zelk
