// The input side of packing: the inputs read in entry order, block by
// block, each block handed out as a job with a turn that fixes where its
// record goes in the archive. Inputs are opened only when their turn comes;
// one that cannot be opened becomes a failed entry in front of the next.
#ifndef ZELK_ARCHIVE_BLOCK_READER_H
#define ZELK_ARCHIVE_BLOCK_READER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/pack_input.h"

namespace zelk {

// One turn of the archive: a block of an entry, or its end record, with
// what the archive receives in front of it. An item is an entry with the
// failed entries in front of it, or the failed entries after the last
// entry; the jobs of one item have consecutive turns, and its first job
// starts it.
struct Job {
  enum class Kind {
    kFirstBlock,  // starts an item and opens its entry: flag and name, then the record
    kLaterBlock,  // a later record of the open entry
    kFailedOnly,  // starts an item of failed entries alone: every input is read
  };
  uint64_t turn = 0;
  size_t item = 0;
  Kind kind = Kind::kFirstBlock;
  std::vector<size_t> failedBefore;  // inputs stored as failed entries first; only when it starts an item
  size_t input = 0;                  // the input the block belongs to; not for kFailedOnly
  int32_t length = 0;                // 0: the record that ends the entry (kFailedOnly: none)
  uint64_t total = 0;                // the input's size, 0 when unknown
  // Set by the coding side once the job's worker holds its item and codes
  // the record into it as it is modelled, instead of logging it.
  bool holdsItem = false;

  bool startsItem() const { return kind != Kind::kLaterBlock; }
  bool opensEntry() const { return kind == Kind::kFirstBlock; }
  bool hasBlock() const { return kind != Kind::kFailedOnly; }
};

class BlockReader {
 public:
  // A block fills in pieces, with a look at the stop request before each.
  BlockReader(const std::vector<PackInput>& inputs, size_t blockSize,
              const std::atomic<int>* interrupted)
      : inputs_(inputs), blockSize_(blockSize), interrupted_(interrupted) {}

  // Reads the next block into block (blockSize bytes) and describes it in
  // job, then calls taken(job) still holding the reader's lock: what taken
  // does comes in the order of the blocks. A job that opens its entry is
  // shown to opened(job) first, as soon as the input is open and before it
  // is read, with all but its length set. When every input is done, calls
  // ended() instead, under the lock too, and returns false. Throws
  // kCantReadInput when an input fails to read.
  template <typename Opened, typename Taken, typename Ended>
  bool Next(Job& job, uint8_t* block, Opened opened, Taken taken, Ended ended) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Open(job)) {
      ended();
      return false;
    }
    if (job.opensEntry()) opened(static_cast<const Job&>(job));
    Fill(job, block);
    taken(static_cast<const Job&>(job));
    return true;
  }

 private:
  // Describes the next job, opening the next input that opens when the
  // last one is done; false when there is none.
  bool Open(Job& job);
  // Reads the job's block, if it has one.
  void Fill(Job& job, uint8_t* block);
  // Reads the open input until the block is full or the input ends.
  int32_t FillBlock(uint8_t* block);

  const std::vector<PackInput>& inputs_;
  size_t blockSize_;
  const std::atomic<int>* interrupted_;
  std::mutex mutex_;
  size_t nextInput_ = 0;
  size_t openInput_ = 0;
  OpenedInput input_;  // no reader between entries
  bool inputEnded_ = false;
  uint64_t nextTurn_ = 0;
  size_t nextItem_ = 0;
};

}  // namespace zelk

#endif
