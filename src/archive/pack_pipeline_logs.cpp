// The log chunks of packing on several workers: their sharing out among
// the blocks that log, in turn order, and the stream in which a worker with
// no block left codes the log of the archive's next block as it grows.
#include <algorithm>
#include <memory>
#include <new>

#include "archive/pack_pipeline.h"
#include "platform/check.h"

namespace zelk {
namespace {

// The chunks that the archive's next block logs while it waits for a
// worker to code them, before it codes them itself and goes on straight.
constexpr int kStreamTrialChunks = 4;
// The chunks a stream fills in turn: 4 MiB.
constexpr size_t kStreamChunks = 64;

// A slab: two large pages, and the chunks that fit in them.
constexpr size_t kSlabBytes = 4 << 20;
constexpr size_t kSlabChunks = kSlabBytes / sizeof(LogChunk);

}  // namespace

LogChunkSlabs::LogChunkSlabs(size_t most) { Reserve(most); }

void LogChunkSlabs::Delete::operator()(LogChunk* chunk) const {
  if (alone) delete chunk;
}

// A slab is cut short only where it takes every chunk left: once per limit.
void LogChunkSlabs::Reserve(size_t most, size_t raises) {
  slabs_.reserve(most / kSlabChunks + 1 + raises);
}

LogChunkSlabs::Chunk LogChunkSlabs::Make(size_t left) {
  // A slab holds no more chunks than may still be made: a small pool takes
  // no more memory than its chunks.
  if (cut_ == inSlab_ && slabs_.size() < slabs_.capacity()) {
    size_t chunks = std::min(kSlabChunks, left);
    LargePageArray<uint8_t> slab = AllocateLargePageArray<uint8_t>(
        chunks == kSlabChunks ? kSlabBytes : chunks * sizeof(LogChunk));
    if (slab) {
      slabs_.push_back(std::move(slab));
      inSlab_ = chunks;
      cut_ = 0;
    }
  }
  if (cut_ < inSlab_) {
    void* at = slabs_.back().get() + cut_++ * sizeof(LogChunk);
    return Chunk(new (at) LogChunk, Delete{false});
  }
  return Chunk(new (std::nothrow) LogChunk, Delete{true});
}

LogChunkSlabs::Chunk PackPipeline::MakeChunk() {
  return slabs_.Make(chunks_.limit - chunks_.all.size());
}

LogChunk* PackPipeline::TakeChunk() {
  // Without memory for another chunk the pool is used up where it stands.
  return chunks_.Take([this] { return MakeChunk(); });
}

LogChunk* PackPipeline::TakeColdChunk() {
  // The chunk handed back last has just been read on the core that codes
  // the stream, and filling it would move each of its lines back: the
  // stream takes the one handed back longest ago, from enough chunks that
  // it has left that core's caches.
  if (chunks_.all.size() < kStreamChunks)
    chunks_.Add([this] { return MakeChunk(); });
  if (chunks_.free.empty()) return TakeChunk();
  LogChunk* chunk = chunks_.free.front();
  chunks_.free.erase(chunks_.free.begin());
  return chunk;
}

void PackPipeline::ReleaseChunk(LogChunk* chunk) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  chunks_.Release(chunk);
  turnChanged_.notify_all();
}

LogChunk* PackPipeline::StreamRoom(const Job& job, ItemStream& item, LogState& state,
                                   std::unique_lock<std::mutex>& lock) {
  // Only an item that writes into the archive itself streams: its coder
  // never waits for chunks, so the worker that codes the stream always
  // hands them back.
  if (!state.streaming) {
    if (job.item != archiveItem_) return nullptr;
    if ((idleReplayers_ == 0 && sortHelpers_.CrewHelpers() == 0) || stream_.active) {
      // None is free yet: the block logs its first few chunks while one may
      // come, then codes them and the rest straight, and streams from where
      // it stands once one is free when it looks again.
      if (state.tried >= kStreamTrialChunks) return nullptr;
      state.tried++;
      return TakeChunk();
    }
    stream_.active = true;
    stream_.turn = job.turn;
    stream_.item = &item;
    state.streaming = true;
  }
  Publish(state.log->TakeChunks());
  for (;;) {
    if (stopped_) throw RunStopped();
    // While a worker may code the stream, the block logs on.
    bool coded = idleReplayers_ > 0 || sortHelpers_.CrewHelpers() > 0;
    if (coded)
      if (LogChunk* chunk = TakeColdChunk()) return chunk;
    // Otherwise, or once the pool is used up, the chunks coded come back;
    // with none left to code, the block goes on straight. Rather than wait
    // for a worker to code a chunk, the block codes it itself.
    if (!stream_.first && !stream_.replaying) {
      EndStream(state);
      return nullptr;
    }
    if (ReplayNext(lock)) continue;
    turnChanged_.wait(lock);
  }
}

void PackPipeline::Publish(LogChunk* chunks) {
  if (!chunks) return;
  if (stream_.last)
    stream_.last->next = chunks;
  else
    stream_.first = chunks;
  while (chunks->next) chunks = chunks->next;
  stream_.last = chunks;
  streamQueued_.store(true, std::memory_order_relaxed);
  if (!stream_.replaying) streamReady_.notify_one();
}

void PackPipeline::EndStream(LogState& state) {
  stream_ = Stream{};
  streamQueued_.store(false, std::memory_order_relaxed);
  state.streaming = false;
  turnChanged_.notify_all();
}

void PackPipeline::FinishStream(IntervalLog& log, LogState& state) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  Publish(log.TakeChunks());
  for (;;) {
    if (stopped_) throw RunStopped();
    if (!stream_.first && !stream_.replaying) break;
    if (ReplayNext(lock)) continue;
    turnChanged_.wait(lock);
  }
  EndStream(state);
}

bool PackPipeline::ReplayNext(std::unique_lock<std::mutex>& lock) {
  if (!stream_.first || stream_.replaying) return false;
  LogChunk* chunk = stream_.first;
  stream_.first = chunk->next;
  if (!stream_.first) {
    stream_.last = nullptr;
    streamQueued_.store(false, std::memory_order_relaxed);
  }
  stream_.replaying = true;
  RangeCoder& coder = stream_.item->coder;
  lock.unlock();
  ReplayChunk(*chunk, coder);
  lock.lock();
  chunks_.Release(chunk);
  stream_.replaying = false;
  turnChanged_.notify_all();
  return true;
}

bool PackPipeline::ReplayBeside(void* pipeline) {
  auto& self = *static_cast<PackPipeline*>(pipeline);
  if (!self.streamQueued_.load(std::memory_order_relaxed)) return false;
  // A helper never waits for the lock: its crew's next round may be out.
  std::unique_lock<std::mutex> lock(self.turnMutex_, std::try_to_lock);
  if (!lock.owns_lock() || self.stopped_) return false;
  uint64_t turn = self.stream_.turn;
  try {
    return self.ReplayNext(lock);
  } catch (...) {
    if (lock.owns_lock()) lock.unlock();
    self.StopRun(turn, std::current_exception());
    return true;
  }
}

void PackPipeline::ReplayStreams() {
  std::unique_lock<std::mutex> lock(turnMutex_);
  idleReplayers_++;
  uint64_t turn = 0;
  try {
    for (;;) {
      if (stopped_) break;
      turn = stream_.turn;
      if (ReplayNext(lock)) continue;
      // No block is left to model, so none will stream.
      if (modelling_ == 0) break;
      streamReady_.wait(lock);
    }
  } catch (...) {
    idleReplayers_--;
    lock.unlock();
    StopRun(turn, std::current_exception());
    return;
  }
  idleReplayers_--;
}

PackPipeline::Logging& PackPipeline::LoggingOf(const Job& job, size_t expected) {
  for (Logging& logging : logging_)
    if (logging.turn == job.turn) return logging;
  // Each worker logs one block at a time, and the list has room for all.
  ZELK_CHECK(logging_.size() < logging_.capacity());
  logging_.push_back({job.turn, 0, expected});
  return logging_.back();
}

void PackPipeline::EndLogging(const Job& job) {
  for (size_t i = 0; i < logging_.size(); i++) {
    if (logging_[i].turn != job.turn) continue;
    logging_[i] = logging_.back();
    logging_.pop_back();
    // What was kept for it may go to the blocks after it.
    turnChanged_.notify_all();
    return;
  }
}

size_t PackPipeline::ChunksFree() const {
  return chunks_.free.size() + (chunks_.limit - chunks_.all.size());
}

size_t PackPipeline::ReservedBefore(uint64_t turn) const {
  size_t reserved = 0;
  for (const Logging& logging : logging_)
    if (logging.turn < turn && logging.chunks < logging.expected)
      reserved += logging.expected - logging.chunks;
  return reserved;
}

}  // namespace zelk
