/*
 * Open picks the input the next job reads, and Fill reads one block of it or closes it at its end.
 * The open input and the counters carry over between jobs, so both run under Next's lock.
 */
#include "archive/block_reader.h"

#include <algorithm>

#include "platform/failures.h"
#include "platform/stop_request.h"

namespace zelk {

bool BlockReader::Open(Job& job) {
  job.turn = nextTurn_++;
  bool opened = false;
  while (!input_.read) {
    if (nextInput_ == inputs_.size()) {
      if (job.failedBefore.empty()) return false;
      job.kind = Job::Kind::kFailedOnly;
      job.item = nextItem_++;
      return true;
    }
    openInput_ = nextInput_++;
    input_ = inputs_[openInput_].open();
    if (!input_.read) {
      job.failedBefore.push_back(openInput_);
      continue;
    }
    opened = true;
  }
  job.kind = opened ? Job::Kind::kFirstBlock : Job::Kind::kLaterBlock;
  // nextItem_ is already one past the open entry: after item 0 opens, its second block gets 1 - 1
  // = 0.
  job.item = opened ? nextItem_++ : nextItem_ - 1;
  job.input = openInput_;
  job.total = input_.size;
  return true;
}

void BlockReader::Fill(Job& job, uint8_t* block) {
  if (!job.hasBlock()) return;
  job.length = FillBlock(block);
  // An input of exactly one block thus gives two jobs, the second with length 0; without a reader,
  // the next Open moves on.
  if (job.length == 0) {
    input_ = OpenedInput();
    inputEnded_ = false;
  }
}

int32_t BlockReader::FillBlock(uint8_t* block) {
  // In pieces, so that the stop request is seen while a large block fills.
  constexpr size_t kReadPiece = 16 << 20;
  size_t n = 0;
  while (!inputEnded_ && n < blockSize_) {
    StopIfInterrupted(interrupted_);
    size_t wanted = std::min(blockSize_ - n, kReadPiece);
    long got = input_.read(block + n, wanted);
    if (got < 0 || static_cast<size_t>(got) > wanted)
      ThrowCantReadInput();
    inputEnded_ = got == 0;
    n += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(n);
}

}  // namespace zelk
