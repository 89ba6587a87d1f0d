// What stops a library call: each failure arrives with its kind, its message
// and its status; a failing reader or writer, a truncated archive in memory
// and a bad request among them. A writer hears nothing after a failure, and
// the sanitizer build finds any memory a stopped run leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <optional>

#include <zelk.h>

#include "end_to_end/run_zelk.h"
#include "library/streams.h"

namespace zelk::test {
namespace {

// Provokes failures in the library's packing and unpacking calls and compares what is thrown with
// a fixed kind, message and status. A test usually wraps the call in a lambda and hands it to
// ExpectFailure, which catches the Failure and checks it against an Expected. SampleArchive
// supplies a valid archive, which tests cut short, feed through a reader that breaks off, or
// unpack with a writer that refuses. Counters captured by the callbacks show how far a run got. An
// exception that a callback throws must instead reach the caller with its own type.
struct Expected {
  FailureKind kind;
  // Only a pointer is held, so the text must stay alive until ExpectFailure has returned.
  const char* message;
  int status;
};

// Catches nothing but Failure, so another exception leaves this function and ends the calling
// test. The checks themselves are not fatal: a loop over cases goes on after a mismatch.
void ExpectFailure(const std::function<void()>& call, const Expected& expected) {
  try {
    call();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(static_cast<int>(f.kind()), static_cast<int>(expected.kind)) << f.what();
    EXPECT_STREQ(f.what(), expected.message);
    EXPECT_EQ(f.status(), expected.status);
  }
}

// The line break at the front is part of the message, since EXPECT_STREQ compares the whole text.
const Expected kCannotRead = {FailureKind::kCannotRead, "\nCan't read input", kStatusFatal};
const Expected kCannotWrite = {FailureKind::kCannotWrite, "\nCan't write output", kStatusFatal};
const Expected kDamaged = {FailureKind::kDamagedArchive, "\nDamaged archive", kStatusFatal};

// In blocks of 1024 bytes, text.txt with its 3600 to 3607 bytes fills three blocks and part of a
// fourth, so three threads have more than one block of an entry to work on.
PackOptions SampleOptions() {
  PackOptions options;
  options.blockSize = kSampleBlockSize;
  options.threads = 3;
  return options;
}

// Packs anew on each call, and callers rely on getting the same bytes each time. The temporary
// entries live until PackToMemory has returned, so the sources may refer to their bytes.
std::string SampleArchive() {
  return PackToMemory(MemorySources(SampleEntries()), SampleOptions());
}

// Derives from neither Failure nor std::exception, so a handler for those types cannot match it.
struct CustomError {};

// A reader over bytes that fails once it has delivered `good` of them: by a
// negative count, by delivering more than asked for, or by throwing.
enum class ReadFault { kNegative, kTooMany, kThrows };

// The position is kept in the returned lambda, so a copy goes on from where its original stood.
// The bytes are held by reference and must outlive the reader. If good exceeds their length, the
// inner reader keeps returning 0 and the fault is never reached.
Reader FailingReader(const std::string& bytes, size_t good, ReadFault fault) {
  Reader read = ChunkedReader(bytes, 200);
  return [read, good, fault, at = size_t{0}](void* data, size_t size) mutable -> long {
    if (at >= good) {
      if (fault == ReadFault::kThrows) throw CustomError();
      // The count one above the request is only a claim: nothing is written to data.
      return fault == ReadFault::kNegative ? -1 : static_cast<long>(size + 1);
    }
    // The cap makes the fault fall exactly at good: for 1500 and large requests, seven pieces of
    // 200 bytes and one of 100 come first. Since at is below good here, the subtraction cannot
    // wrap.
    long got = read(data, std::min(size, good - at));
    at += static_cast<size_t>(got);
    return got;
  };
}

TEST(StreamFailure, AReaderThatFailsEndsPackingAndUnpacking) {
  std::vector<Entry> entries = SampleEntries();
  const std::string archive = SampleArchive();
  for (ReadFault fault : {ReadFault::kNegative, ReadFault::kTooMany, ReadFault::kThrows}) {
    SCOPED_TRACE(static_cast<int>(fault));
    std::vector<PackSource> sources = MemorySources(entries);
    // Entry 1 is text.txt. Byte 1500 lies in its second block, so the fault comes after a whole
    // block has been delivered.
    sources[1].read = FailingReader(entries[1].data, 1500, fault);
    std::function<void()> pack = [&] { PackToMemory(sources, SampleOptions()); };
    std::function<void()> unpack = [&] {
      UnpackFromReader(FailingReader(archive, archive.size() / 2, fault),
                       [](const std::string&) { return [](const void*, size_t) { return true; }; });
    };
    for (const auto& call : {pack, unpack}) {
      // A bad count becomes a Failure of the library, while a thrown object has to arrive
      // unchanged.
      if (fault == ReadFault::kThrows)
        EXPECT_THROW(call(), CustomError);
      else
        ExpectFailure(call, kCannotRead);
    }
  }
}

TEST(StreamFailure, AWriterThatFailsEndsTheRunAndHearsNoMore) {
  const std::string archive = SampleArchive();
  struct Case {
    const char* what;
    int goodCalls;  // calls that succeed before the failing one
    bool throws;
  };
  for (Case c : {Case{"first piece", 0, false}, Case{"later piece", 2, false},
                 Case{"throws", 1, true}}) {
    SCOPED_TRACE(c.what);
    PackOptions options = SampleOptions();
    int calls = 0;
    Writer write = [&](const void*, size_t) {
      // The counter goes up before the test, so the failing call is counted too: with goodCalls 2,
      // calls 1 and 2 succeed, call 3 fails and calls must end at 3.
      if (++calls <= c.goodCalls) return true;
      if (c.throws) throw CustomError();
      return false;
    };
    // Pieces of a 1 MiB buffer: this many cover several of them.
    std::vector<Entry> large = {{"large", false, std::string(3 << 20, 'x')}};
    // Every seventh byte becomes the low eight bits of its index, for example 3 at index 259,
    // which breaks up the run of x. The case "later piece" needs at least three writer calls; with
    // fewer, the packing would succeed and the test would report "no failure".
    for (size_t i = 0; i < large[0].data.size(); i += 7) large[0].data[i] = static_cast<char>(i);
    auto pack = [&] { PackToWriter(MemorySources(large), write, options); };
    if (c.throws)
      EXPECT_THROW(pack(), CustomError);
    else
      ExpectFailure(pack, kCannotWrite);
    EXPECT_EQ(calls, c.goodCalls + 1) << "the writer was called after it failed";
  }

  // Unpacking: a writer that fails on a block, or on the call that ends its entry.
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "at the end" : "on a block");
    int calls = 0;
    ExpectFailure(
        [&] {
          UnpackFromReader(MemoryReader(archive.data(), archive.size()), [&](const std::string&) {
            return [&, atEnd](const void*, size_t size) {
              calls++;
              // A call with size 0 ends an entry. With atEnd set, that call is refused, at once
              // for the empty first entry; otherwise it is accepted and the first block of
              // text.txt, call 2, is refused.
              return atEnd ? size > 0 : size == 0;
            };
          });
        },
        kCannotWrite);
    // The first entry is empty: the call that ends it is the first.
    EXPECT_EQ(calls, atEnd ? 1 : 2) << "the writers were called after one failed";
  }
}

TEST(StreamFailure, EveryTruncationOfAnArchiveInMemoryIsReported) {
  const std::string archive = SampleArchive();
  // Tries every proper prefix, from no bytes to one byte short of the whole. Lengths 0 to 4 count
  // as a bad signature, longer ones as damage.
  for (size_t length = 0; length < archive.size(); length++) {
    SCOPED_TRACE(length);
    ExpectFailure([&] { UnpackFromMemory(archive.data(), length); },
                  length < 5 ? Expected{FailureKind::kInvalidSignature, "\nInvalid signature",
                                        kStatusFatal}
                             : kDamaged);
  }
  // Appends one char; the literal "\0" in its place would add nothing. A single byte behind a
  // complete archive is damage as well.
  std::string longer = archive + '\0';
  ExpectFailure([&] { UnpackFromMemory(longer.data(), longer.size()); }, kDamaged);
}

TEST(StreamFailure, AnEmptyWriterPassesItsEntryOver) {
  const std::string archive = SampleArchive();
  std::vector<std::string> written;
  // The return type is spelled out because nullptr and the lambda have different types.
  int status = UnpackFromReader(MemoryReader(archive.data(), archive.size()),
                                [&](const std::string& name) -> Writer {
                                  if (name == "text.txt") return nullptr;
                                  written.push_back(name);
                                  return [](const void*, size_t) { return true; };
                                });
  // The status comes from passing text.txt over, not from the failed entry "missing": with every
  // writer supplied, the round trip test expects 0 for the same entries.
  EXPECT_EQ(status, kStatusFatal);
  EXPECT_EQ(written, (std::vector<std::string>{"empty", "dir/values.bin", "last"}));
}

TEST(StreamFailure, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  std::vector<PackSource> tooMany(kMaxFiles + 1, PackSource{"a", nullptr, 0});
  // The explicit length keeps the zero byte; without it the string would end after "a".
  std::string zeroName("a\0b", 3);
  PackOptions noBlock;
  noBlock.blockSize = 0;
  struct Case {
    const char* what;
    std::vector<PackSource> sources;
    PackOptions options;
    Expected expected;
  };
  const Case cases[] = {
      {"too many", tooMany, {}, {FailureKind::kTooManyFiles, "\nToo many files", kStatusUsage}},
      {"zero in a name", {PackSource{zeroName, nullptr, 0}}, {},
       {FailureKind::kUsage, "\nName holds a zero byte", kStatusUsage}},
      {"block size 0", {}, noBlock, {FailureKind::kUsage, "\nInvalid range", kStatusUsage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    ExpectFailure(
        [&] {
          // Accepts every piece and counts it, so a count of 0 proves that the refusal came before
          // any output.
          PackToWriter(c.sources, [&](const void*, size_t) { return ++calls > 0; }, c.options);
        },
        c.expected);
    EXPECT_EQ(calls, 0);
  }
}

TEST(StreamFailure, AnInterruptionStopsEveryCall) {
  // Already set when the calls start. The options hold only its address, so it has to outlive
  // them.
  std::atomic<int> interrupted{1};
  const Expected kInterrupted = {FailureKind::kInterrupted, "\nInterrupted", kStatusInterrupted};
  const std::string archive = SampleArchive();
  PackOptions packOptions = SampleOptions();
  packOptions.interrupted = &interrupted;
  UnpackOptions unpackOptions;
  unpackOptions.interrupted = &interrupted;
  ExpectFailure([&] { PackToMemory(MemorySources(SampleEntries()), packOptions); }, kInterrupted);
  ExpectFailure([&] { UnpackFromMemory(archive.data(), archive.size(), unpackOptions); },
                kInterrupted);
}

// The calls on files classify their failures too.
TEST(FileFailureKinds, EachFailureOfTheFileCallsHasItsKind) {
  ScratchDir dir;
  WriteFile(dir / "notes.txt", "not an archive");
  WriteFile(dir / "a", "a");
  const Expected kCannotCreate = {FailureKind::kCannotCreate, "\nCan't open output", kStatusFatal};
  ExpectFailure([&] { UnpackArchive(dir / "missing.zk"); },
                {FailureKind::kCannotOpen, "\nCan't open input", kStatusFatal});
  ExpectFailure([&] { UnpackArchive(dir / "notes.txt"); },
                {FailureKind::kInvalidSignature, "\nInvalid signature", kStatusFatal});
  ExpectFailure([&] { PackArchive(dir / "no/dir.zk", {dir / "a"}); }, kCannotCreate);
  // The kind is kUsage but the status is kStatusFatal, unlike the refused requests above, which
  // end with kStatusUsage.
  ExpectFailure([&] { PackArchive(dir / "a", {dir / "a"}); },
                {FailureKind::kUsage, "\nArchive is also an input", kStatusFatal});
  try {
    // An existing file that holds no archive is not accepted as the output. Only the kind is
    // compared here.
    PackArchive(dir / "notes.txt", {dir / "a"});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(static_cast<int>(f.kind()), static_cast<int>(FailureKind::kCannotCreate));
  }
}

TEST(FileFailureKinds, EntriesPassedOverAreReportedWithTheirKind) {
  ScratchDir dir;
  std::string archive = PackToMemory({MemorySource("a/../up", "x", 1), MemorySource("d/f", "y", 1),
                                      MemorySource("ok", "z", 1)});
  WriteFile(dir / "archive.zk", archive);
  // Unpacked names get a leading underscore, so this file stands where d/f needs its directory _d.
  WriteFile(dir / "out/_d", "a file where a directory is needed");
  std::vector<std::pair<FailureKind, std::string>> refusals;
  UnpackOptions options;
  options.directory = dir / "out";
  // Refused entries are handed to this callback instead of ending the run: "ok" is still written,
  // and only the returned status tells of the refusals.
  options.refused = [&](const Failure& f) { refusals.emplace_back(f.kind(), f.what()); };
  EXPECT_EQ(UnpackArchive(dir / "archive.zk", options), kStatusFatal);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(static_cast<int>(refusals[0].first), static_cast<int>(FailureKind::kUnsafeName));
  EXPECT_EQ(refusals[0].second, "\nUnsafe name a/../up");
  EXPECT_EQ(static_cast<int>(refusals[1].first), static_cast<int>(FailureKind::kCannotCreate));
  EXPECT_EQ(refusals[1].second, "\nCan't create _d/f");
  EXPECT_EQ(ReadFile(dir / "out/_ok"), "z");
}

// Into a directory that is not there: one failure naming it, before any
// entry is read, rather than each entry refused on its own.
TEST(FileFailureKinds, AMissingDirectoryIsNamedOnce) {
  ScratchDir dir;
  WriteFile(dir / "archive.zk", SampleArchive());
  int refusals = 0;
  UnpackOptions options;
  options.directory = dir / "missing";
  options.refused = [&](const Failure&) { refusals++; };
  // The concatenated string is a temporary that lives until this whole statement ends. Moving the
  // Expected into a variable of its own would leave its message dangling.
  ExpectFailure([&] { UnpackArchive(dir / "archive.zk", options); },
                {FailureKind::kCannotCreate, ("\nNo such directory " + (dir / "missing")).c_str(),
                 kStatusFatal});
  EXPECT_EQ(refusals, 0);
  EXPECT_EQ(ReadTree(dir.path()), (Tree{{"archive.zk", SampleArchive()}}));
}

// The memory limit: an archive whose blocks need more on one thread than
// the limit is refused by every call that reads one, and packing refuses
// such a block size; under the limit the runs are the same.
TEST(MemoryLimitOption, BlocksThatNeedMoreThanTheLimitAreRefused) {
  const Expected kMemoryLimit = {FailureKind::kMemoryLimit,
                                 "\nBlock size needs more memory than the limit", kStatusFatal};
  ScratchDir dir;
  const std::string archive = SampleArchive();  // blocks of 1 KiB
  WriteFile(dir / "archive.zk", archive);
  UnpackOptions tight;
  // One byte below the least that suffices: unpacking needs 5 bytes per byte of block size, so
  // 5119 is refused and 5120 is enough.
  tight.memoryLimit = 5 * kSampleBlockSize - 1;
  tight.directory = dir.path();
  ExpectFailure([&] { UnpackFromMemory(archive.data(), archive.size(), tight); }, kMemoryLimit);
  ExpectFailure([&] { UnpackArchive(dir / "archive.zk", tight); }, kMemoryLimit);
  ExpectFailure([&] { TestArchive(dir / "archive.zk", tight); }, kMemoryLimit);
  ExpectFailure([&] { ListArchive(dir / "archive.zk", tight); }, kMemoryLimit);
  EXPECT_EQ(ReadTree(dir.path()), (Tree{{"archive.zk", archive}}));

  UnpackOptions enough;
  enough.memoryLimit = 5 * kSampleBlockSize;
  // The limit covers only one thread's need, yet asking for eight must not make the call fail.
  enough.threads = 8;
  std::vector<UnpackedEntry> entries = UnpackFromMemory(archive.data(), archive.size(), enough);
  std::vector<Entry> expected = Restorable(SampleEntries());
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); i++) EXPECT_TRUE(entries[i].data == expected[i].data);

  PackOptions pack = SampleOptions();
  // Packing needs 6 bytes per byte of block size, so 6143 is refused and 6144 passes, even with
  // three threads requested.
  pack.memoryLimit = 6 * kSampleBlockSize - 1;
  int calls = 0;
  ExpectFailure(
      [&] {
        PackToWriter(MemorySources(SampleEntries()),
                     [&](const void*, size_t) { return ++calls > 0; }, pack);
      },
      kMemoryLimit);
  EXPECT_EQ(calls, 0);
  pack.memoryLimit = 6 * kSampleBlockSize;
  EXPECT_TRUE(PackToMemory(MemorySources(SampleEntries()), pack) == archive);
}

}  // namespace
}  // namespace zelk::test
