// Where unpacking puts the entries it restores: files below a directory,
// memory, or a caller's writers. The loop that reads the archive is the same
// for all of them; it calls the target for each entry in archive order, one
// call at a time, from whichever of the run's threads has the entry's turn:
//   a failed entry:  AddFailed();
//   a stored entry:  Begin(stored name), and unless it passed the entry over,
//                    Write() for each restored block in order, then End().
// A failure between Begin and End (a damaged stream, an interruption, a
// failed write) ends the run without End; the target, destroyed then, drops
// the entry's partial bytes where it can. PassesOver is asked as soon as the
// entry is read, before the entries ahead of it are done.
#ifndef ZELK_ARCHIVE_UNPACK_TARGET_H
#define ZELK_ARCHIVE_UNPACK_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <zelk.h>

namespace zelk {

class UnpackTarget {
 public:
  virtual ~UnpackTarget() = default;

  // An entry stored as failed when packing: it has no name and no bytes.
  virtual void AddFailed() {}
  // Whether Begin will pass the entry stored under stored over whatever
  // else happens, so that its blocks need not be restored. Has no effect.
  virtual bool PassesOver(const std::string& /*stored*/) const { return false; }
  // Prepares the destination of the entry stored under stored and returns
  // the name its progress line shows. No value passes the entry over: its
  // stream is decoded without writing, and the run's status becomes
  // kStatusFatal; the target has reported why.
  virtual std::optional<std::string> Begin(const std::string& stored) = 0;
  // The entry's next block (never empty); false when it could not be written.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // The entry is complete; false when its bytes could not be kept.
  virtual bool End() = 0;
};

// Restores every entry of the archive, read from its first byte, into
// target, with the console, progress and interruption of the options.
// Returns 0, or kStatusFatal when the target passed some entries over.
// Throws Failure: kInvalidSignature, kDamagedArchive, kCannotWrite when the
// target could not write, kNotEnoughMemory.
int UnpackEntries(std::FILE* archive, UnpackTarget& target, const UnpackOptions& options);

}  // namespace zelk

#endif
