// A private directory for runs on hostile archives. It holds the archive,
// the inputs of a round trip and the scratch directory that files are
// restored into, and nothing else: after every run the check is that nothing
// else appeared in it.
#ifndef ZELK_FUZZ_SANDBOX_H
#define ZELK_FUZZ_SANDBOX_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zelk.h>

namespace zelk::fuzz {

using Bytes = std::vector<uint8_t>;

// Removes everything below the open directory, by descriptor, so that
// restored paths longer than PATH_MAX go too.
void RemoveContents(int directory);

// The lowest descriptor not in use: it rises when a run leaks one.
int LowestFreeDescriptor();

// Reports a fault of the code under test and aborts, which the fuzzer and
// the replay driver both take as a failed input.
[[noreturn]] void Fault(const std::string& what);

// Makes the directory the working directory for the object's lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory);
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory();

 private:
  std::string saved_;
};

class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  const std::string& root() const { return root_; }
  std::string archive() const { return root_ + "/archive.zk"; }
  std::string scratch() const { return root_ + "/scratch"; }

  // A file directly in the root; a name of "archive.zk" is the archive.
  void Write(const std::string& name, const Bytes& bytes) const;
  std::string Read(const std::string& name) const;

  // Every file below the scratch directory by its path there; a symbolic
  // link shows as "-> " and its target.
  std::map<std::string, std::string> Restored() const;

  // The names directly in the root, sorted.
  std::vector<std::string> RootNames() const;

  void ClearScratch() const;

  // What reading the archive gave: the status returned or the failure's,
  // the failure's kind and message (none and empty when none was thrown),
  // the lines printed and, when listing, the entries listed.
  struct Unpacked {
    int status = 0;
    std::optional<FailureKind> kind;
    std::string failure;
    std::string console;
    std::vector<ArchiveEntry> listing;
  };
  // Unpacks the archive into the scratch directory, printing to memory.
  Unpacked Unpack() const;
  // Tests and lists the archive, printing to memory; the scratch directory
  // is given as the output directory, which neither may write to.
  Unpacked Test() const;
  Unpacked List() const;

 private:
  std::string root_;
};

// The console text with the elapsed milliseconds ("\t12ms") masked.
std::string WithoutTimes(const std::string& console);

// How testing or listing an archive disagreed with unpacking it, or "" when
// they agree. Testing prints and ends as unpacking does, except where only
// unpacking can fail: creating or writing a file. Listing fails only where
// unpacking fails alike, and may succeed where unpacking found damage.
std::string Disagreement(const Sandbox::Unpacked& unpacked, const Sandbox::Unpacked& tested,
                         const Sandbox::Unpacked& listed);

// Whether this input gets the checks that cost most besides the one every
// input gets: for one input in share, chosen by a hash of its bytes, so that
// a failing input fails again when replayed. The replay drivers of the test
// suite (built without ZELK_FUZZ_SAMPLING) check every input fully.
bool RunsCostlyChecks(const uint8_t* data, size_t size, uint32_t share);

// The process's one sandbox. A target makes its root the working directory
// while it runs an input (a WorkingDirectory on the stack): the targets pack
// under relative names, and anything restored relative to the working
// directory lands in the root, where the check after every input finds it.
// Between inputs the fuzzer's own working directory is back, so the corpus
// folders it was given by relative paths stay where they were.
const Sandbox& ProcessSandbox();

}  // namespace zelk::fuzz

#endif
