// Unpacking on several threads. The calling thread decodes the archive's
// block records in order, across entries too; other threads run the
// inverse transform of the blocks it has decoded. Everything a user can see
// (console text, restored bytes, files renamed into place, the failure that
// ends the run) happens in archive order: each block's inverse transform
// may finish early, but a block is written only after everything queued
// before it. With one thread the blocks are restored on the calling thread
// as they are decoded.
#ifndef ZELK_ARCHIVE_UNPACK_PIPELINE_H
#define ZELK_ARCHIVE_UNPACK_PIPELINE_H

#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "archive/pool.h"
#include "platform/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk {

// A block from its decoding until it is written: decoded into, restored in
// place, written from.
struct BlockSlot {
  LargePageArray<uint8_t> block;
};

// What restoring a block needs beside it, held only while the block is
// restored: the link array and the inverse transform's tables. The threads
// that restore blocks take them in turn, so fresh memory is touched once for
// each block restored side by side, not once for each block in work.
struct InverseWorkspace {
  LargePageArray<int32_t> links;
  InverseTables tables;
};

class UnpackPipeline {
 public:
  // Restores with up to `threads` threads, the calling one included, for
  // blocks of blockSize. Slots and threads are added as the blocks need
  // them, so a short archive costs what it needs; when memory for another
  // slot cannot be had the run goes on with those it has. Throws
  // kNotEnoughMemory when not even one slot's memory can be had. The
  // inverse transforms look at the stop request, interrupted, as they go.
  UnpackPipeline(int threads, int32_t blockSize, const std::atomic<int>* interrupted);
  UnpackPipeline(const UnpackPipeline&) = delete;
  UnpackPipeline& operator=(const UnpackPipeline&) = delete;
  // Stops the threads; items not run by then are dropped.
  ~UnpackPipeline();

  // A slot to decode the next block into, once one is free. Throws the
  // failure that has ended the run, if one has.
  BlockSlot& FreeSlot();

  // What a restored block's turn does: show runs first; then the damage that
  // the inverse transform found, if any, ends the run; then deliver gets the
  // restored bytes.
  using Show = std::function<void()>;
  using Deliver = std::function<void(const uint8_t* bytes, size_t size)>;

  // Queues the block decoded into slot (n symbols, primary index). Its
  // inverse transform runs on some thread, with restore false only its
  // checks, and deliver is not called.
  void Restore(BlockSlot& slot, int32_t n, int32_t primary, bool restore, Show show,
               Deliver deliver);

  // Queues an action to run in its turn: entry starts and ends, messages.
  void Then(std::function<void()> action);

  // Ends the run: every item queued so far runs, then the failure (of the
  // decoding thread, or of an item) is thrown, if there is one.
  void Finish(std::exception_ptr decoding = nullptr);


 private:
  struct Item {
    BlockSlot* slot = nullptr;  // null: an action
    int32_t n = 0;
    int32_t primary = 0;
    bool restore = false;
    int walkers = 1;  // threads for its inverse transform's walk
    bool inverted = false;
    std::exception_ptr damage;  // of the inverse transform
    Show show;
    Deliver deliver;
    std::function<void()> action;
  };

  void Queue(Item item);
  // A new slot or workspace in its pool's free list, when the limit and
  // memory allow; false otherwise.
  bool AddSlot();
  bool AddWorkspace();
  void InvertLoop();
  // The inverse transform of item's block (or its checks), outside the
  // lock: the item is the calling thread's until it is marked inverted.
  void Invert(Item& item);
  // Runs the items at the front whose turn has come, one thread at a time.
  void RunReady(std::unique_lock<std::mutex>& lock);
  void Run(Item& item);

  int32_t blockSize_;
  const std::atomic<int>* interrupted_;
  size_t threadLimit_;
  size_t idle_ = 0;  // inverting threads waiting for a block
  Pool<BlockSlot> slots_;
  // Workspaces are added while every one is in use and the limit and memory
  // allow; a thread that finds none free waits for one, since one always
  // exists.
  Pool<InverseWorkspace> workspaces_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;     // in archive order
  uint64_t firstIndex_ = 0;    // archive position of items_[0]
  uint64_t nextToInvert_ = 0;  // archive position of the next item to look at
  bool running_ = false;       // a thread is running items
  bool decoded_ = false;       // the decoding thread has finished
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace zelk

#endif
