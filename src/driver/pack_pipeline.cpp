#include "driver/pack_pipeline.h"

#include <algorithm>
#include <new>
#include <thread>

#include <zelk.h>

#include "coder/interval_log.h"
#include "driver/archive_format.h"
#include "driver/printable_name.h"
#include "driver/run_guard.h"
#include "platform/ticks.h"

namespace zelk {
namespace {

// Thrown to a worker waiting for its turn once the run has stopped.
struct RunStopped {};

}  // namespace

std::vector<std::unique_ptr<PackWorker>> MakePackWorkers(int count, int32_t blockSize) {
  std::vector<std::unique_ptr<PackWorker>> workers;
  for (int i = 0; i < count; i++) {
    try {
      // Default-initialised: the tables are written before they are read, and
      // pages a short file never reaches stay untouched.
      std::unique_ptr<PackWorker> worker(new PackWorker);
      InitMemory(worker->sorter.memory, blockSize);
      workers.push_back(std::move(worker));
    } catch (...) {
      if (workers.empty()) ThrowNotEnoughMemory();
      break;
    }
  }
  return workers;
}

PackPipeline::PackPipeline(std::FILE* archive, const PackOptions& options,
                           const std::vector<PackInput>& inputs, size_t logBytes)
    : archive_(archive),
      console_(options.console),
      interrupted_(options.interrupted),
      progress_(options.progress),
      inputs_(inputs),
      blockSize_(static_cast<size_t>(options.blockSize)),
      chunkLimit_(std::max<size_t>(logBytes / sizeof(LogChunk), 2)) {
  SetCoderStream(coder_, kPack, archive);
}

void PackPipeline::Run(std::vector<std::unique_ptr<PackWorker>>& workers) {
  alone_ = workers.size() == 1;
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < workers.size(); i++)
      threads.emplace_back([this, &workers, i] { Work(*workers[i]); });
  } catch (...) {
    // A thread that cannot be started leaves the others to do the work.
  }
  Work(*workers[0]);
  for (std::thread& thread : threads) thread.join();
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
      {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (!NextJob(job, worker.sorter.memory.blockStart)) return;
      }
      int32_t primary =
          job.hasBlock && job.length > 0 ? TransformBlock(worker.sorter, worker.coder, job.length) : 0;
      // On one thread every block is coded straight into the archive. With
      // more, a block logs its intervals even when its turn has come: coding
      // straight would hold the turn through the modelling, which the
      // workers do side by side, and keep the blocks behind it waiting.
      if (alone_ && TakeTurnNow(job)) {
        if (job.hasBlock) {
          RangeEncoder out{coder_};
          EncodeBlockRecord(worker.coder, out, job.length, primary);
        }
        EndTurn(job);
        continue;
      }
      auto log = std::make_unique<IntervalLog>([this, &job] { return Extend(job); },
                                               [this](LogChunk* chunk) { ReleaseChunk(chunk); });
      if (job.hasBlock) EncodeBlockRecord(worker.coder, *log, job.length, primary);
      if (log->coder())
        EndTurn(job);
      else
        Complete(job, std::move(log));
    } catch (const RunStopped&) {
      return;
    } catch (...) {
      Stop(job.turn, std::current_exception());
      return;
    }
  }
}

bool PackPipeline::NextJob(Job& job, uint8_t* block) {
  job.turn = nextTurn_++;
  while (!input_.read) {
    if (nextInput_ == inputs_.size()) return !job.failedBefore.empty();
    openInput_ = nextInput_++;
    input_ = inputs_[openInput_].open();
    if (!input_.read) {
      job.failedBefore.push_back(openInput_);
      continue;
    }
    job.opensEntry = true;
  }
  job.input = openInput_;
  job.hasBlock = true;
  job.total = input_.size;
  job.length = FillBlock(block);
  if (job.length == 0) {
    input_ = OpenedInput();
    inputEnded_ = false;
  }
  return true;
}

int32_t PackPipeline::FillBlock(uint8_t* block) {
  size_t n = 0;
  while (!inputEnded_ && n < blockSize_) {
    long got = input_.read(block + n, blockSize_ - n);
    if (got < 0 || static_cast<size_t>(got) > blockSize_ - n)
      throw Failure(FailureKind::kCannotRead, "\nCan't read input", kStatusFatal);
    inputEnded_ = got == 0;
    n += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(n);
}

IntervalLog::Room PackPipeline::Extend(Job& job) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  for (;;) {
    if (stopped_) throw RunStopped();
    // A chunk while there is one, even in the block's turn: the modelling
    // then goes on beside the other blocks'. In its turn the block codes
    // each chunk once it is full, which hands it back to the pool for the
    // blocks behind.
    LogChunk* chunk = TakeChunk();
    bool turnCame = turn_ == job.turn;
    if (chunk || turnCame) {
      lock.unlock();
      if (turnCame && !job.frontWritten) WriteFront(job);
      return {turnCame ? &coder_ : nullptr, chunk};
    }
    turnChanged_.wait(lock);
  }
}

LogChunk* PackPipeline::TakeChunk() {
  if (!freeChunks_.empty()) {
    LogChunk* chunk = freeChunks_.back();
    freeChunks_.pop_back();
    return chunk;
  }
  if (chunks_.size() == chunkLimit_) return nullptr;
  // Without memory for another chunk the log goes on as one that has used
  // up its share.
  std::unique_ptr<LogChunk> chunk(new (std::nothrow) LogChunk);
  if (!chunk) {
    chunkLimit_ = chunks_.size();
    return nullptr;
  }
  chunks_.push_back(std::move(chunk));
  return chunks_.back().get();
}

void PackPipeline::ReleaseChunk(LogChunk* chunk) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  freeChunks_.push_back(chunk);
  turnChanged_.notify_all();
}

void PackPipeline::Complete(Job& job, std::unique_ptr<IntervalLog> log) {
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    if (turn_ != job.turn) {
      uint64_t turn = job.turn;
      logged_.emplace(turn, Logged{std::move(job), std::move(log)});
      return;
    }
  }
  if (!job.frontWritten) WriteFront(job);
  log->Drain(coder_);
  EndTurn(job);
}

bool PackPipeline::TakeTurnNow(Job& job) {
  {
    std::lock_guard<std::mutex> lock(turnMutex_);
    if (stopped_) throw RunStopped();
    if (turn_ != job.turn) return false;
  }
  WriteFront(job);
  return true;
}

void PackPipeline::EndTurn(const Job& first) {
  const Job* job = &first;
  Logged next;
  for (;;) {
    if (job->hasBlock && job->length == 0) {
      FlushCoder(coder_);
      if (console_)
        std::fprintf(console_, "\t%lums", static_cast<unsigned long>(Ticks() - entryStart_));
    }
    if (job->hasBlock) ReportProgress(*job);
    // A full disk or an interruption stops the run now rather than after
    // the last block.
    CheckBetweenBlocks(archive_, interrupted_);
    {
      std::lock_guard<std::mutex> lock(turnMutex_);
      turn_++;
      turnChanged_.notify_all();
      auto it = logged_.find(turn_);
      if (it == logged_.end() || stopped_) return;
      next = std::move(it->second);
      logged_.erase(it);
    }
    job = &next.job;
    WriteFront(next.job);
    next.log->Drain(coder_);
  }
}

void PackPipeline::WriteFront(Job& job) {
  job.frontWritten = true;
  for (size_t input : job.failedBefore) {
    if (console_)
      std::fprintf(console_, "\nCan't open %s", PrintableName(inputs_[input].name).c_str());
    putc_unlocked(kFailedFlag, archive_);
    leftOut_ = true;
  }
  if (job.opensEntry) {
    const std::string& name = inputs_[job.input].name;
    putc_unlocked(kStoredFlag, archive_);
    std::fwrite(name.c_str(), 1, name.size() + 1, archive_);
    entryStart_ = Ticks();
    entryDone_ = 0;
    if (console_) std::fprintf(console_, "\n>%s: ", PrintableName(name).c_str());
    ResetCoder(coder_);
  }
  // The sort's progress characters: it has started and ended by now.
  if (job.length > 0 && console_) std::fputs("D\bW", console_);
}

void PackPipeline::ReportProgress(const Job& job) {
  entryDone_ += static_cast<uint64_t>(job.length);
  if (progress_) progress_(inputs_[job.input].name, entryDone_, job.total);
}

void PackPipeline::Stop(uint64_t turn, std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  if (turn < failureTurn_) {
    failureTurn_ = turn;
    failure_ = failure;
  }
  stopped_ = true;
  turnChanged_.notify_all();
}

}  // namespace zelk
