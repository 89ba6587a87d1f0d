// Packing the entries of an archive on one or more workers. Each worker
// reads the next block of the inputs in turn, and sorts and models it
// on its own sorter. With more than one worker a block logs its coder
// intervals in chunks of a shared pool, and its worker goes on with the
// next block; whoever ends a turn codes the logs of the turns after it that
// are complete, so the turn is held only while logs are replayed, and a
// block whose turn comes while it is modelled codes each chunk once it is
// full. So the intervals of every block and the framing of every entry
// reach the range coder and the archive in file order, and the archive is
// the same whatever the number of workers.
#ifndef ZELK_DRIVER_PACK_PIPELINE_H
#define ZELK_DRIVER_PACK_PIPELINE_H

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coder/distance_coder.h"
#include "coder/interval_log.h"
#include "coder/range_coder.h"
#include "driver/pack_input.h"
#include "transform/forward_transform.h"

namespace zelk {

// What one worker owns: its sorter and the models of the block in work.
struct PackWorker {
  Sorter sorter;
  DistanceCoder coder;
};

// Allocates up to `count` workers for blocks of blockSize; fewer when memory
// for more cannot be had. Throws Failure ("\nNot enough memory") when not
// even one can.
std::vector<std::unique_ptr<PackWorker>> MakePackWorkers(int count, int32_t blockSize);

class PackPipeline {
 public:
  // Writes, behind the header already in the archive, one entry per input,
  // with the console and the progress of the options. The logs of blocks
  // waiting for their turn take at most logBytes.
  PackPipeline(std::FILE* archive, const PackOptions& options,
               const std::vector<PackInput>& inputs, size_t logBytes);

  // Packs every entry, one thread per worker (the calling thread is one of
  // them). Returns once every thread has ended; throws the first failure.
  void Run(std::vector<std::unique_ptr<PackWorker>>& workers);

  // Whether some input was stored as a failed entry.
  bool leftOut() const { return leftOut_; }

 private:
  // A block and what the archive receives in front of its record.
  struct Job {
    uint64_t turn = 0;
    std::vector<size_t> failedBefore;  // inputs stored as failed entries first
    bool opensEntry = false;           // the block is its input's first
    size_t input = 0;                  // the input the block belongs to
    bool hasBlock = false;             // false: only failed entries remain
    int32_t length = 0;                // 0: the record that ends the entry
    uint64_t total = 0;                // the input's size, 0 when unknown
    bool frontWritten = false;         // in its turn: what goes in front is out
  };

  // A job whose record is logged in full, waiting for its turn.
  struct Logged {
    Job job;
    std::unique_ptr<IntervalLog> log;
  };

  void Work(PackWorker& worker);
  // Reads the next block into block; false when every input is done.
  bool NextJob(Job& job, uint8_t* block);
  // Reads the open input until the block is full or the input ends.
  int32_t FillBlock(uint8_t* block);
  // Room for job's log: a free chunk, and once its turn has come the
  // archive's coder (what goes in front of its record is written the first
  // time); waits while there is neither.
  IntervalLog::Room Extend(Job& job);
  // A free chunk, or a new one while the pool has room; null when neither.
  // Under turnMutex_.
  LogChunk* TakeChunk();
  void ReleaseChunk(LogChunk* chunk);
  // Ends job, whose log is complete: codes it now if its turn has come,
  // else leaves it for the turn before it to code.
  void Complete(Job& job, std::unique_ptr<IntervalLog> log);
  // Codes the rest of a job that holds the turn, then passes the turn on,
  // coding every complete log whose turn follows.
  void EndTurn(const Job& job);
  // Whether job's turn has come; if so, writes what goes in front of its
  // record.
  bool TakeTurnNow(Job& job);
  void WriteFront(Job& job);
  // Counts a block record that has been coded, and reports it.
  void ReportProgress(const Job& job);
  void Stop(uint64_t turn, std::exception_ptr failure);

  std::FILE* archive_;
  std::FILE* console_;
  const volatile std::sig_atomic_t* interrupted_;
  const Progress& progress_;
  const std::vector<PackInput>& inputs_;
  size_t blockSize_;

  // The input side, in entry order.
  std::mutex readMutex_;
  size_t nextInput_ = 0;
  size_t openInput_ = 0;
  OpenedInput input_;  // no reader between entries
  bool inputEnded_ = false;
  uint64_t nextTurn_ = 0;

  // The archive side: the turn whose job may write, and the run's end.
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  uint64_t turn_ = 0;
  bool stopped_ = false;
  uint64_t failureTurn_ = UINT64_MAX;
  std::exception_ptr failure_;
  // The log chunks: those handed out so far and those free again.
  size_t chunkLimit_;
  std::vector<std::unique_ptr<LogChunk>> chunks_;
  std::vector<LogChunk*> freeChunks_;
  std::map<uint64_t, Logged> logged_;  // after the chunks: holds some of them

  // Only the job that holds the turn touches these.
  RangeCoder coder_;
  bool alone_ = false;  // one worker: blocks are coded straight into the archive
  uint32_t entryStart_ = 0;
  uint64_t entryDone_ = 0;
  bool leftOut_ = false;
};

}  // namespace zelk

#endif
