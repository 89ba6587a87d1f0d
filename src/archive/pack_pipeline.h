// Packing the entries of an archive on one or more workers. Each worker
// reads the next block of the inputs in turn, and sorts and models it on its
// own sorter. With more than one worker a block logs its coder intervals in
// chunks of a shared pool, and its worker goes on with the next block; the
// chunks go to the blocks in turn order. The block next in the archive
// codes straight, or, once a worker has no block left, hands its chunks to
// that worker as it fills them, which codes them while it models on.
//
// Every stored file is a range-coder stream of its own: only the blocks of
// one file must reach their coder in order. So the logs of different files
// are coded side by side, each file's by whoever completes the block next in
// line. The archive takes the files in order: the file whose turn it is
// codes straight into it, the files after it into bytes held back in the
// pool until their turn comes; their progress waits with them. The console
// text comes in archive order too, each piece as soon as what it shows has
// happened: an entry's line once its first block is read, D when a block's
// sort begins, the backspace and W when it ends. The archive is the same whatever the number of workers.
#ifndef ZELK_ARCHIVE_PACK_PIPELINE_H
#define ZELK_ARCHIVE_PACK_PIPELINE_H

#include <condition_variable>
#include <atomic>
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
#include "archive/block_reader.h"
#include "archive/callback_stream.h"
#include "archive/pack_input.h"
#include "archive/pool.h"
#include "platform/working_memory.h"
#include "transform/forward_transform.h"
#include "transform/shared_sort.h"

namespace zelk {

// What one worker owns: its sorter and the models of the block in work.
struct PackWorker {
  Sorter sorter;
  DistanceCoder coder;
};

// Allocates up to `count` workers for blocks of blockSize; fewer when memory
// for more cannot be had. Throws kNotEnoughMemory when not even one can.
std::vector<std::unique_ptr<PackWorker>> MakePackWorkers(int count, int32_t blockSize);

// The memory of the log chunks: cut from slabs on large pages, since a log
// written into chunks of small pages faults on every 4 KiB page it fills,
// and the logs of several blocks fill pages at once. Where a slab cannot be
// had, a chunk is allocated alone.
class LogChunkSlabs {
 public:
  // How a chunk goes back: one cut from a slab goes with its slab.
  struct Delete {
    bool alone = false;
    void operator()(LogChunk* chunk) const;
  };
  using Chunk = std::unique_ptr<LogChunk, Delete>;

  // Room for the bookkeeping of up to most chunks, whose limit is raised
  // up to `raises` times.
  explicit LogChunkSlabs(size_t most);
  void Reserve(size_t most, size_t raises = 0);
  LogChunkSlabs(const LogChunkSlabs&) = delete;
  LogChunkSlabs& operator=(const LogChunkSlabs&) = delete;

  // A new chunk, one of at most `left` still to be made; null without
  // memory for it.
  Chunk Make(size_t left);

 private:
  std::vector<LargePageArray<uint8_t>> slabs_;
  size_t inSlab_ = 0;  // the chunks of the last slab
  size_t cut_ = 0;     // of which are made
};

class PackPipeline {
 public:
  // Writes, behind the header already in the archive, one entry per input,
  // with the console and the progress of the options. Logs and held-back
  // bytes take at most poolBytes.
  PackPipeline(std::FILE* archive, const PackOptions& options,
               const std::vector<PackInput>& inputs, size_t poolBytes);

  // Packs every entry, one thread per worker (the calling thread is one of
  // them). Returns once every thread has ended; throws the first failure.
  void Run(std::vector<std::unique_ptr<PackWorker>>& workers);

  // Whether some input was stored as a failed entry.
  bool leftOut() const { return leftOut_; }

 private:
  // Thrown to a worker waiting for its turn once the run has stopped.
  struct RunStopped {};

  // A job whose record is logged in full, waiting for the item's jobs
  // before it.
  struct Logged {
    Job job;
    std::unique_ptr<IntervalLog> log;
  };

  // An item's stream: coded into the archive once the item's turn has come,
  // before that into held-back bytes.
  struct ItemStream {
    uint64_t nextTurn = 0;  // the turn of its next job to code
    bool coding = false;    // a thread codes it, or moves it into the archive
    bool ended = false;     // every job coded
    RangeCoder coder;
    Writer hold;            // held's writer: into pool chunks, or on to the archive
    std::unique_ptr<CallbackStream> held;
    std::vector<LogChunk*> heldChunks;  // held-back bytes, in order; the last one filling
    size_t lastHeld = 0;                // bytes in the last chunk
    std::vector<Job> unannounced;       // coded jobs whose progress waits
    uint32_t start = 0;                 // ticks when its entry's coding began
    uint32_t elapsed = 0;
  };

  void Work(PackWorker& worker);
  // A worker with no block left frees its working memory, which then
  // counts for the logs: with fewer blocks than workers, the logs of the
  // blocks in work need not wait for each other's chunks.
  void GiveMemoryToLogs(PackWorker& worker);
  // The chunks that a worker's working memory counts for.
  static size_t ChunksFor(const PackWorker& worker);
  // The transform of the worker's block, which the helpers expect; its
  // beginning and end are shown on the console. The transform may begin
  // the block's record.
  int32_t SortBlock(PackWorker& worker, const Job& job, RecordTrail* record);
  // Sorts the job's block unless it has none (sorting) and codes its
  // record, on more than one worker: into a log while the record's item is
  // not the job's yet.
  void CodeJob(PackWorker& worker, Job& job, bool sorting);

  // A new chunk for the pool, one of those it may still make; null without
  // memory for it. Under turnMutex_.
  LogChunkSlabs::Chunk MakeChunk();
  // A free chunk; null when the pool is used up. Under turnMutex_.
  LogChunk* TakeChunk();
  // A free chunk for a stream, one not handed back of late. Under
  // turnMutex_.
  LogChunk* TakeColdChunk();
  // Hands a chunk back; never allocates, so a log's destructor may call it.
  void ReleaseChunk(LogChunk* chunk);
  // Room for job's log: when job is next in its item, that item's coder
  // alone (the job then holds the item, whose start is written, and codes
  // straight on); otherwise a chunk, or a wait for one.
  // A worker's log of the block in work.
  struct LogState {
    IntervalLog* log = nullptr;
    size_t expected = 0;     // its size in chunks, once estimated
    int tried = 0;           // chunks logged while waiting for a worker to stream to
    bool streaming = false;  // its chunks go to the stream
    std::function<size_t()> estimate;  // the log's likely size in chunks
  };
  IntervalLog::Room RoomForLog(Job& job, LogState& state);
  // The archive's next block, which holds its item, may hand its chunks to
  // a worker with no block of its own, or to the helpers of a crew between
  // its rounds, who code them while the block is modelled on: a chunk to
  // log into, or null to code straight. Under the
  // lock, which it may release while it waits.
  LogChunk* StreamRoom(const Job& job, ItemStream& item, LogState& state,
                       std::unique_lock<std::mutex>& lock);
  // Adds chunks, linked by next, to the stream. Under turnMutex_.
  void Publish(LogChunk* chunks);
  // The stream is coded to its end: the block's worker has the coder
  // again. Under turnMutex_.
  void EndStream(LogState& state);
  // The block's record is complete: hands the rest of its log to the
  // stream and waits until all of it is coded.
  void FinishStream(IntervalLog& log, LogState& state);
  // A worker with no block left codes the streamed chunks until no block
  // is left to model.
  void ReplayStreams();
  // Codes the stream's next chunk if one waits and none codes it now;
  // false otherwise. Under lock, which it releases while it codes.
  bool ReplayNext(std::unique_lock<std::mutex>& lock);
  // A crew's helper between rounds codes a chunk of the stream, if one
  // waits: the side work of the sort helpers.
  static bool ReplayBeside(void* pipeline);
  // The chunks that job's log holds, listed from its first request on;
  // EndLogging takes it off the list once the log is complete or the block
  // codes straight into its item. Under turnMutex_.
  struct Logging {
    uint64_t turn;
    size_t chunks;
    size_t expected;  // about the chunks the whole log takes
  };
  Logging& LoggingOf(const Job& job, size_t expected);
  void EndLogging(const Job& job);
  // The chunks that may still be taken: free ones and ones not yet made.
  size_t ChunksFree() const;
  // The chunks kept for the logs of blocks before turn: what each lacks of
  // its expected size. Under turnMutex_.
  size_t ReservedBefore(uint64_t turn) const;
  // The item to code job into, taken for the caller, when job is next in it
  // and no thread codes it; null otherwise. Makes the item when job starts
  // it. Under turnMutex_.
  ItemStream* ClaimItem(const Job& job);
  // The item that job holds.
  ItemStream& HeldItem(const Job& job);

  // Job's log is complete: codes it now if it is next in its item, else
  // queues it among the logged for the thread that codes the item.
  void CodeOrQueue(Job& job, std::unique_ptr<IntervalLog> log);
  // What goes into the item's stream in front of job's record: the framing
  // of a new item, and the reset of its coder.
  void WriteItemStart(ItemStream& item, const Job& job);
  // Codes job's complete log into the item, which the caller holds, and
  // hands its chunks back.
  void CodeLog(ItemStream& item, const Job& job, std::unique_ptr<IntervalLog> log);
  // Job's record is in the item's stream: flushes an entry's end, counts
  // the job, then codes the jobs ready after it.
  void FinishCodedJob(ItemStream& item, const Job& job);
  // Flushes the item's coder after an entry's end record.
  void FlushAtEntryEnd(ItemStream& item, const Job& job);
  // Counts job as coded into the item. Under turnMutex_.
  void CountCoded(ItemStream& item, const Job& job);
  // Takes the earliest logged job that starts an item, if the item can be
  // made now, and the item for the caller; null otherwise. Under turnMutex_.
  ItemStream* TakeLoggedItemStart(Logged& next);
  // Goes on with the item whose coding the caller holds: codes its logged
  // jobs that are next, moves it into the archive when its turn has come,
  // and when it ends there, goes on with the next item.
  void CodeReadyJobs(size_t index);
  // The archive's turn has come for item, which the caller holds: its held
  // bytes go into the archive and its coder codes straight on there; its
  // console text and progress follow.
  void MoveToArchive(ItemStream& item);
  void WriteHeldBytes(ItemStream& item);
  // The writer of the item's held stream: into pool chunks while the item
  // waits for its turn in the archive, on into the archive once it has come.
  bool WriteHeldStream(size_t index, const char* data, size_t size);
  // Reports job's progress, once it is in the archive.
  void ShowCoded(const Job& job);
  // What happened to a job, for its console text.
  enum class Event { kOpened, kTaken, kSortBegan, kSortEnded, kCoded };
  // Notes the event of job and prints the console text that is due: the
  // text of each turn comes in turn order, each piece as soon as what it
  // shows has happened, the entry's line once its input is open (kOpened),
  // the rest once its block is read (kTaken). For kCoded, elapsed is the
  // entry's time, at its end record; unused otherwise.
  void Show(const Job& job, Event event, uint32_t elapsed = 0);

  // Ends the run for every thread; the failure of the earliest turn is the
  // one thrown.
  void StopRun(uint64_t turn, std::exception_ptr failure);

  std::FILE* archive_;
  std::FILE* console_;
  const std::atomic<int>* interrupted_;
  const Progress& progress_;
  const std::vector<PackInput>& inputs_;

  BlockReader reader_;

  // The coding side.
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  bool stopped_ = false;
  uint64_t failureTurn_ = UINT64_MAX;
  std::exception_ptr failure_;
  std::map<size_t, ItemStream> items_;  // items begun and not yet in the archive
  size_t archiveItem_ = 0;              // the item whose turn in the archive it is
  size_t itemLimit_ = 0;                // items begun at most, the archive's aside
  // The chunks of the logs and of the held-back bytes, and their memory,
  // which outlives them.
  LogChunkSlabs slabs_;
  Pool<LogChunk, LogChunkSlabs::Delete> chunks_;
  std::map<uint64_t, Logged> logged_;  // after the chunks: holds some of them
  std::vector<Logging> logging_;       // the logs still growing, reserved for every worker
  // The log of the archive's next block as it grows, coded chunk by chunk
  // by a worker with no block of its own.
  struct Stream {
    bool active = false;
    bool replaying = false;  // a worker codes a chunk taken from it
    uint64_t turn = 0;
    ItemStream* item = nullptr;
    LogChunk* first = nullptr;  // the chunks still to code, linked by next
    LogChunk* last = nullptr;
  };
  Stream stream_;
  // Whether the stream holds chunks to code: for the crews' helpers to
  // look at without the lock.
  std::atomic<bool> streamQueued_{false};
  std::condition_variable streamReady_;  // for the workers waiting to code a stream
  int idleReplayers_ = 0;  // workers waiting to code a stream
  size_t modelling_ = 0;   // workers that may still take a block

  // Workers with no block left help sort the blocks of the others.
  SharedSort sortHelpers_;

  bool alone_ = false;  // one worker: blocks are coded straight into the archive
  // The console, written by one thread at a time: the jobs taken whose text
  // is not yet all printed, by turn, and how far the text of the next turn
  // has come.
  struct Shown {
    Job job;
    bool read = false;    // its block is read: job is whole
    bool began = false;   // its sort has begun
    bool ended = false;   // its sort has ended
    bool coded = false;   // its end record is coded
    uint32_t elapsed = 0;
  };
  std::mutex consoleMutex_;
  std::map<uint64_t, Shown> shown_;
  uint64_t shownTurn_ = 0;
  int shownStage_ = 0;  // 0: nothing; 1: its entry's line; 2: its D

  // Only the thread that holds the archive's item touches these.
  uint64_t entryDone_ = 0;
  bool leftOut_ = false;
};

}  // namespace zelk

#endif
