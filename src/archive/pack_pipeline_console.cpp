// The console text and the progress calls of packing: each turn's text
// in turn order, each piece as soon as what it shows has happened.
#include <cstdio>
#include <mutex>

#include "archive/pack_pipeline.h"
#include "archive/printable_name.h"

namespace zelk {

void PackPipeline::ShowCoded(const Job& job) {
  if (!job.failedBefore.empty()) leftOut_ = true;
  if (!job.hasBlock()) return;
  if (job.opensEntry()) entryDone_ = 0;
  entryDone_ += static_cast<uint64_t>(job.length);
  if (progress_) progress_(inputs_[job.input].name, entryDone_, job.total);
}

void PackPipeline::Show(const Job& job, Event event, uint32_t elapsed) {
  if (!console_) return;
  std::lock_guard<std::mutex> lock(consoleMutex_);
  if (event == Event::kOpened || event == Event::kTaken) {
    Shown& shown = shown_[job.turn];
    shown.job = job;
    shown.read = event == Event::kTaken;
  } else {
    auto it = shown_.find(job.turn);
    if (it == shown_.end()) return;
    Shown& shown = it->second;
    if (event == Event::kSortBegan) shown.began = true;
    if (event == Event::kSortEnded) shown.ended = true;
    if (event == Event::kCoded) {
      shown.coded = true;
      shown.elapsed = elapsed;
    }
  }
  for (;;) {
    auto it = shown_.find(shownTurn_);
    if (it == shown_.end()) return;
    const Shown& shown = it->second;
    const Job& next = shown.job;
    if (shownStage_ == 0) {
      for (size_t input : next.failedBefore)
        std::fprintf(console_, "\nCan't open %s", PrintableName(inputs_[input].name).c_str());
      if (next.opensEntry())
        std::fprintf(console_, "\n>%s: ", PrintableName(inputs_[next.input].name).c_str());
      shownStage_ = 1;
    }
    if (!shown.read) return;
    if (next.hasBlock()) {
      if (next.length > 0) {
        // The sort's progress characters: D while it sorts, W once sorted.
        if (shownStage_ == 1) {
          if (!shown.began) return;
          std::fputs("D", console_);
          shownStage_ = 2;
        }
        if (!shown.ended) return;
        std::fputs("\bW", console_);
      } else {
        // The entry's time at its end.
        if (!shown.coded) return;
        std::fprintf(console_, "\t%lums", static_cast<unsigned long>(shown.elapsed));
      }
    }
    shown_.erase(it);
    shownTurn_++;
    shownStage_ = 0;
  }
}

}  // namespace zelk
