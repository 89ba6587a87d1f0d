#include "driver/pack_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Only regular files are stored; anything else counts as failing to open, so
// the decision is made before the entry's name is written. The open does not
// block, so a FIFO without a writer cannot hold the run up.
FileHandle OpenInput(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileHandle();
  struct stat st;
  FileHandle in;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    in.reset(fdopen(fd, "rb"));
  if (!in) close(fd);
  return in;
}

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
      if (workers.empty()) throw Failure(FailureKind::kNotEnoughMemory, "\nNot enough memory", kStatusFatal);
      break;
    }
  }
  return workers;
}

PackPipeline::PackPipeline(std::FILE* archive, std::FILE* console,
                           const volatile std::sig_atomic_t* interrupted,
                           const std::vector<std::string>& files, int32_t blockSize,
                           size_t logBytes)
    : archive_(archive),
      console_(console),
      interrupted_(interrupted),
      files_(files),
      blockSize_(blockSize),
      chunkLimit_(std::max<size_t>(logBytes / sizeof(LogChunk), 2)) {
  SetCoderStream(coder_, kPack, archive);
}

void PackPipeline::Run(std::vector<std::unique_ptr<PackWorker>>& workers) {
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
      auto log = std::make_unique<IntervalLog>([this, &job] { return Extend(job); },
                                               [this](LogChunk* chunk) { ReleaseChunk(chunk); });
      if (job.hasBlock) EncodeBlock(worker.sorter, worker.coder, *log, job.length);
      if (log->coder())
        EndTurn(job, *log);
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
  while (!input_) {
    if (nextFile_ == files_.size()) return !job.failedBefore.empty();
    job.file = nextFile_++;
    input_ = OpenInput(files_[job.file]);
    if (!input_) {
      job.failedBefore.push_back(job.file);
      continue;
    }
    job.opensEntry = true;
  }
  job.hasBlock = true;
  size_t n = std::fread(block, 1, static_cast<size_t>(blockSize_), input_.get());
  if (std::ferror(input_.get())) throw Failure(FailureKind::kCannotRead, "\nCan't read input", kStatusFatal);
  job.length = static_cast<int32_t>(n);
  if (n == 0) input_.reset();
  return true;
}

IntervalLog::Room PackPipeline::Extend(const Job& job) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  for (;;) {
    if (stopped_) throw RunStopped();
    if (turn_ == job.turn) {
      lock.unlock();
      WriteFront(job);
      return {&coder_, nullptr};
    }
    if (!freeChunks_.empty()) {
      LogChunk* chunk = freeChunks_.back();
      freeChunks_.pop_back();
      return {nullptr, chunk};
    }
    if (chunks_.size() < chunkLimit_) {
      // Without memory for another chunk the log waits for one to come free
      // or for its turn, like a log that has used up its share.
      std::unique_ptr<LogChunk> chunk(new (std::nothrow) LogChunk);
      if (chunk) {
        chunks_.push_back(std::move(chunk));
        return {nullptr, chunks_.back().get()};
      }
      chunkLimit_ = chunks_.size();
      continue;
    }
    turnChanged_.wait(lock);
  }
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
  WriteFront(job);
  log->Drain(coder_);
  EndTurn(job, *log);
}

void PackPipeline::EndTurn(const Job& first, IntervalLog& firstLog) {
  const Job* job = &first;
  IntervalLog* log = &firstLog;
  Logged next;
  for (;;) {
    if (job->hasBlock && job->length == 0) {
      FlushCoder(coder_);
      if (console_)
        std::fprintf(console_, "\t%lums", static_cast<unsigned long>(Ticks() - entryStart_));
    }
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
    log = next.log.get();
    WriteFront(*job);
    log->Drain(coder_);
  }
}

void PackPipeline::WriteFront(const Job& job) {
  for (size_t file : job.failedBefore) {
    if (console_) std::fprintf(console_, "\nCan't open %s", PrintableName(files_[file]).c_str());
    putc_unlocked(kFailedFlag, archive_);
    leftOut_ = true;
  }
  if (job.opensEntry) {
    const std::string& name = files_[job.file];
    putc_unlocked(kStoredFlag, archive_);
    std::fwrite(name.c_str(), 1, name.size() + 1, archive_);
    entryStart_ = Ticks();
    if (console_) std::fprintf(console_, "\n>%s: ", PrintableName(name).c_str());
    ResetCoder(coder_);
  }
  // The sort's progress characters: it has started and ended by now.
  if (job.length > 0 && console_) std::fputs("D\bW", console_);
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
