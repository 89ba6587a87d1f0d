#include "archive/pack_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include <zelk.h>

#include "coder/interval_log.h"
#include "archive/archive_format.h"
#include "archive/run_guard.h"
#include "platform/check.h"
#include "platform/ticks.h"

namespace zelk {
namespace {

// The stdio buffer of an item's held stream, and how many items per worker
// may be under way ahead of the archive's.
constexpr size_t kHeldBuffer = 4096;
constexpr size_t kItemsPerWorker = 4;

}  // namespace

std::vector<std::unique_ptr<PackWorker>> MakePackWorkers(int count, int32_t blockSize) {
  std::vector<std::unique_ptr<PackWorker>> workers;
  for (int i = 0; i < count; i++) {
    try {
      // Default-initialised: the tables are written before they are read, and
      // pages a short file never reaches stay untouched.
      std::unique_ptr<PackWorker> worker(new PackWorker);
      InitMemory(worker->sorter.memory, blockSize);
      if (blockSize >= kDirectFallbackLength) AttachBucketTables(worker->sorter);
      workers.push_back(std::move(worker));
    } catch (...) {
      if (workers.empty()) ThrowNotEnoughMemory();
      break;
    }
  }
  return workers;
}

PackPipeline::PackPipeline(std::FILE* archive, const PackOptions& options,
                           const std::vector<PackInput>& inputs, size_t poolBytes)
    : archive_(archive),
      console_(options.console),
      interrupted_(options.interrupted),
      progress_(options.progress),
      inputs_(inputs),
      reader_(inputs, static_cast<size_t>(options.blockSize), options.interrupted),
      slabs_(std::max<size_t>(poolBytes / sizeof(LogChunk), 2)),
      chunks_(std::max<size_t>(poolBytes / sizeof(LogChunk), 2)) {}

void PackPipeline::Run(std::vector<std::unique_ptr<PackWorker>>& workers) {
  alone_ = workers.size() == 1;
  logging_.reserve(workers.size());
  // Room for the chunks that the working memory of every worker but one
  // may come to count for; without it, the logs keep the pool they have.
  if (!alone_) {
    size_t room = chunks_.limit + (workers.size() - 1) * ChunksFor(*workers[0]);
    try {
      chunks_.Reserve(room);
      slabs_.Reserve(room, workers.size());
    } catch (const std::bad_alloc&) {
    }
  }
  itemLimit_ = kItemsPerWorker * workers.size();
  // The sorts and the coding of a block look at the stop request as they go.
  for (auto& worker : workers) {
    worker->sorter.state.interrupted = interrupted_;
    worker->coder.interrupted = interrupted_;
  }
  if (!alone_) {
    for (auto& worker : workers) worker->sorter.helpers = &sortHelpers_;
    sortHelpers_.SetSideWork(&PackPipeline::ReplayBeside, this);
  }
  std::vector<std::thread> threads;
  modelling_ = workers.size();
  try {
    for (size_t i = 1; i < workers.size(); i++)
      threads.emplace_back([this, &workers, i] { Work(*workers[i]); });
  } catch (...) {
    // A thread that cannot be started leaves the others to do the work.
    std::lock_guard<std::mutex> lock(turnMutex_);
    modelling_ -= workers.size() - 1 - threads.size();
  }
  Work(*workers[0]);
  for (std::thread& thread : threads) thread.join();
  for (auto& worker : workers) worker->sorter.helpers = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

void PackPipeline::Work(PackWorker& worker) {
  for (;;) {
    Job job;
    try {
      {
        std::lock_guard<std::mutex> lock(turnMutex_);
        if (stopped_) return;
      }
      StopIfInterrupted(interrupted_);
      bool sorting = false;
      // The sort helpers learn of each block in the order the blocks are
      // taken, so that they stay until the last one is sorted.
      bool taken = reader_.Next(
          job, worker.sorter.memory.blockStart, [&](const Job& next) { Show(next, Event::kOpened); },
          [&](const Job& next) {
            Show(next, Event::kTaken);
            sorting = next.hasBlock() && next.length > 0;
            if (sorting) sortHelpers_.Expect();
          },
          [&] { sortHelpers_.InputsEnded(); });
      if (!taken) break;
      // The blocks ahead are the coder's first need: their sorts go first.
      if (!alone_) {
        if (sorting) sortHelpers_.HelpOpen(worker.sorter.state);
        CodeJob(worker, job, sorting);
        continue;
      }
      // On one thread every block is coded straight into the archive, its
      // jobs coming one after another.
      int32_t primary = sorting ? SortBlock(worker, job, nullptr) : 0;
      ItemStream* item;
      {
        std::lock_guard<std::mutex> lock(turnMutex_);
        item = ClaimItem(job);
      }
      ZELK_CHECK(item != nullptr);
      WriteItemStart(*item, job);
      if (job.hasBlock()) {
        RangeEncoder out{item->coder};
        EncodeBlockRecord(worker.coder, out, job.length, primary);
      }
      FinishCodedJob(*item, job);
    } catch (const RunStopped&) {
      return;
    } catch (...) {
      StopRun(job.turn, std::current_exception());
      return;
    }
  }
  if (!alone_) GiveMemoryToLogs(worker);
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    modelling_--;
    turnChanged_.notify_all();
    if (modelling_ == 0) streamReady_.notify_all();
  }
  // Every block is taken: the worker helps sort those still in work, then
  // codes the logs that the blocks' workers stream.
  sortHelpers_.Help(worker.sorter.state);
  ReplayStreams();
}

size_t PackPipeline::ChunksFor(const PackWorker& worker) {
  return WorkingBytes(worker.sorter.memory.blockSize) / sizeof(LogChunk);
}

void PackPipeline::GiveMemoryToLogs(PackWorker& worker) {
  size_t chunks = ChunksFor(worker);
  FreeMemory(worker.sorter.memory);
  std::lock_guard<std::mutex> lock(turnMutex_);
  chunks_.Raise(chunks);
  turnChanged_.notify_all();
}

void PackPipeline::CodeJob(PackWorker& worker, Job& job, bool sorting) {
  // A block takes its item only once it has its first interval to code,
  // and logs while the item is not its yet. The log's likely size is
  // worked out once the block is to log: blocks that code straight into
  // their item never need it. While the transform codes the record, the
  // distances are final only from the front to where the record stands,
  // and the size is estimated from those.
  LogState state;
  auto log = std::make_unique<IntervalLog>(
      [this, &job, &state] { return RoomForLog(job, state); },
      [this](LogChunk* chunk) { ReleaseChunk(chunk); });
  TrailingRecord<IntervalLog> record(worker.coder, *log);
  state.estimate = [&job, &worker, &record] {
    if (job.length == 0) return size_t{1};
    int32_t final = record.final();
    size_t chunks = EstimateLogChunks(worker.coder.distance, final);
    return final == job.length || final == 0
               ? chunks
               : static_cast<size_t>(static_cast<double>(chunks) * job.length / final);
  };
  state.log = log.get();
  int32_t primary = sorting ? SortBlock(worker, job, &record) : 0;
  if (job.hasBlock()) record.Finish(job.length, primary);
  if (job.holdsItem) {
    ItemStream& item = HeldItem(job);
    if (state.streaming) FinishStream(*log, state);
    log->Drain(item.coder);
    log.reset();
    FinishCodedJob(item, job);
  } else {
    CodeOrQueue(job, std::move(log));
  }
}

int32_t PackPipeline::SortBlock(PackWorker& worker, const Job& job, RecordTrail* record) {
  struct SortEnd {
    SharedSort& helpers;
    ~SortEnd() { helpers.Sorted(); }
  } end{sortHelpers_};
  Show(job, Event::kSortBegan);
  int32_t primary = TransformBlock(worker.sorter, worker.coder, job.length, record);
  Show(job, Event::kSortEnded);
  return primary;
}

IntervalLog::Room PackPipeline::RoomForLog(Job& job, LogState& state) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  for (;;) {
    if (stopped_) throw RunStopped();
    // A block next in its item takes the item, codes what it has logged and
    // the rest of its intervals straight into the item's coder, which takes
    // less time than logging and replaying them; the item passes on as the
    // modelling ends. The others log, beside the blocks ahead of them.
    ItemStream* taken = job.holdsItem ? nullptr : ClaimItem(job);
    if (taken) {
      job.holdsItem = true;
      EndLogging(job);
      lock.unlock();
      WriteItemStart(*taken, job);
      lock.lock();
      continue;
    }
    if (job.holdsItem) {
      ItemStream& item = items_.at(job.item);
      if (LogChunk* chunk = StreamRoom(job, item, state, lock)) return {nullptr, chunk};
      lock.unlock();
      return {&item.coder, nullptr};
    }
    // Chunks go to the logs in turn order: the earliest block is coded
    // first and hands its chunks back first, so a later block takes one
    // only while enough stay free for the earlier logs to grow to the size
    // of a whole log. Otherwise every block in work would hold a part of
    // the pool and wait, and be modelled after all one after another.
    if (state.expected == 0) {
      lock.unlock();
      state.expected = state.estimate();
      lock.lock();
      continue;
    }
    Logging& logging = LoggingOf(job, state.expected);
    if (ChunksFree() > ReservedBefore(job.turn)) {
      LogChunk* chunk = TakeChunk();
      if (chunk) {
        logging.chunks++;
        return {nullptr, chunk};
      }
    }
    // The pool is used up, or what is left is kept for earlier blocks: the
    // block waits for chunks, which the archive's item frees as it goes.
    turnChanged_.wait(lock);
  }
}

PackPipeline::ItemStream* PackPipeline::ClaimItem(const Job& job) {
  if (job.startsItem()) {
    // Each item costs a held stream's buffer: the items ahead of the
    // archive's are kept to a few per worker.
    if (job.item != archiveItem_ && items_.size() >= itemLimit_) return nullptr;
    ItemStream& item = items_[job.item];
    item.nextTurn = job.turn;
    item.coding = true;
    if (job.item == archiveItem_) {
      SetCoderStream(item.coder, kPack, archive_);
    } else {
      size_t index = job.item;
      item.hold = [this, index](const void* data, size_t size) {
        return WriteHeldStream(index, static_cast<const char*>(data), size);
      };
      item.held = std::make_unique<CallbackStream>(item.hold, kHeldBuffer);
      SetCoderStream(item.coder, kPack, item.held->stream());
    }
    return &item;
  }
  auto it = items_.find(job.item);
  if (it == items_.end() || it->second.coding || it->second.nextTurn != job.turn) return nullptr;
  it->second.coding = true;
  return &it->second;
}

PackPipeline::ItemStream& PackPipeline::HeldItem(const Job& job) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  return items_.at(job.item);
}

void PackPipeline::CodeOrQueue(Job& job, std::unique_ptr<IntervalLog> log) {
  // The log's place among the logged is made before the lock is taken: a
  // log dropped for want of memory hands its chunks back, which takes it.
  std::map<uint64_t, Logged> place;
  place.emplace(job.turn, Logged{job, nullptr});
  ItemStream* item;
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    EndLogging(job);
    item = ClaimItem(job);
    if (!item) {
      place.begin()->second.log = std::move(log);
      logged_.insert(place.extract(place.begin()));
      return;
    }
  }
  CodeLog(*item, job, std::move(log));
  FinishCodedJob(*item, job);
}

void PackPipeline::CodeLog(ItemStream& item, const Job& job, std::unique_ptr<IntervalLog> log) {
  WriteItemStart(item, job);
  log->Drain(item.coder);
}

void PackPipeline::WriteItemStart(ItemStream& item, const Job& job) {
  if (!job.startsItem()) return;
  std::FILE* out = item.coder.file;
  for (size_t i = 0; i < job.failedBefore.size(); i++) PutByte(kFailedFlag, out);
  if (job.opensEntry()) {
    const std::string& name = inputs_[job.input].name;
    PutByte(kStoredFlag, out);
    std::fwrite(name.c_str(), 1, name.size() + 1, out);
    item.start = Ticks();
    ResetCoder(item.coder);
  }
}

void PackPipeline::FinishCodedJob(ItemStream& item, const Job& job) {
  FlushAtEntryEnd(item, job);
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    CountCoded(item, job);
  }
  CodeReadyJobs(job.item);
}

void PackPipeline::FlushAtEntryEnd(ItemStream& item, const Job& job) {
  if (job.hasBlock() && job.length == 0) {
    FlushCoder(item.coder);
    item.elapsed = Ticks() - item.start;
    Show(job, Event::kCoded, item.elapsed);
  }
}

void PackPipeline::CountCoded(ItemStream& item, const Job& job) {
  item.nextTurn = job.turn + 1;
  item.ended = job.length == 0;
  item.unannounced.push_back(job);
}

void PackPipeline::CodeReadyJobs(size_t index) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  for (;;) {
    if (stopped_) throw RunStopped();
    ItemStream* item = &items_.at(index);
    if (index == archiveItem_) {
      lock.unlock();
      MoveToArchive(*item);
      lock.lock();
      if (item->ended) {
        items_.erase(index);
        archiveItem_++;
        turnChanged_.notify_all();
        auto following = items_.find(archiveItem_);
        if (following != items_.end() && !following->second.coding) {
          following->second.coding = true;
          index = archiveItem_;
          continue;
        }
        item = nullptr;
      }
    }
    Logged next;
    auto it = item ? logged_.find(item->nextTurn) : logged_.end();
    if (it != logged_.end() && it->second.job.item == index) {
      next = std::move(it->second);
      logged_.erase(it);
    } else {
      if (item) {
        item->coding = false;
        turnChanged_.notify_all();
      }
      item = TakeLoggedItemStart(next);
      if (!item) return;
      index = next.job.item;
    }
    lock.unlock();
    // Between blocks: an interruption stops the run now rather than after
    // the last block; a full disk shows when the item reaches the archive.
    StopIfInterrupted(interrupted_);
    CodeLog(*item, next.job, std::move(next.log));
    FlushAtEntryEnd(*item, next.job);
    lock.lock();
    CountCoded(*item, next.job);
  }
}

PackPipeline::ItemStream* PackPipeline::TakeLoggedItemStart(Logged& next) {
  for (auto it = logged_.begin(); it != logged_.end(); ++it) {
    if (!it->second.job.startsItem()) continue;
    ItemStream* item = ClaimItem(it->second.job);
    if (!item) return nullptr;
    next = std::move(it->second);
    logged_.erase(it);
    return item;
  }
  return nullptr;
}

void PackPipeline::MoveToArchive(ItemStream& item) {
  if (item.held) {
    item.held->Deliver();
    WriteHeldBytes(item);
    item.held.reset();
    SetCoderStream(item.coder, kPack, archive_);
  }
  for (const Job& job : item.unannounced) ShowCoded(job);
  item.unannounced.clear();
  // A full disk or an interruption stops the run now rather than after the
  // last block.
  CheckBetweenBlocks(archive_, interrupted_);
}

void PackPipeline::WriteHeldBytes(ItemStream& item) {
  for (size_t k = 0; k < item.heldChunks.size(); k++) {
    LogChunk* chunk = item.heldChunks[k];
    size_t bytes = k + 1 == item.heldChunks.size() ? item.lastHeld : sizeof chunk->words;
    std::fwrite(chunk->words, 1, bytes, archive_);
    ReleaseChunk(chunk);
  }
  item.heldChunks.clear();
  item.lastHeld = 0;
}

bool PackPipeline::WriteHeldStream(size_t index, const char* data, size_t size) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  ItemStream& item = items_.at(index);
  constexpr size_t kChunkBytes = sizeof(LogChunk::words);
  while (size > 0) {
    if (stopped_) return false;
    if (index == archiveItem_) {
      lock.unlock();
      WriteHeldBytes(item);
      return std::fwrite(data, 1, size, archive_) == size;
    }
    if (item.heldChunks.empty() || item.lastHeld == kChunkBytes) {
      LogChunk* chunk = TakeChunk();
      if (!chunk) {
        turnChanged_.wait(lock);
        continue;
      }
      item.heldChunks.push_back(chunk);
      item.lastHeld = 0;
    }
    size_t n = std::min(size, kChunkBytes - item.lastHeld);
    std::memcpy(reinterpret_cast<char*>(item.heldChunks.back()->words) + item.lastHeld, data, n);
    item.lastHeld += n;
    data += n;
    size -= n;
  }
  return true;
}

void PackPipeline::StopRun(uint64_t turn, std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  if (turn < failureTurn_) {
    failureTurn_ = turn;
    failure_ = failure;
  }
  stopped_ = true;
  turnChanged_.notify_all();
  streamReady_.notify_all();
  sortHelpers_.Stop();
}

}  // namespace zelk
