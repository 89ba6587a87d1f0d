// The C interface: the golden archives reproduced through files, memory and
// callbacks; round trips every way in and out; every failure kind as its
// result code and message; the memory limit; cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zelk_c.h>

#include "end_to_end/golden_manifest.h"
#include "end_to_end/run_zelk.h"
#include "scratch_file.h"

namespace zelk::test {
namespace {

// A handle freed at the end of the test.
struct Options {
  // Created by the member initializer, before the constructor's check runs, and released by the
  // destructor even when an ASSERT returns early from a test.
  zelk_options* handle = zelk_options_new();
  Options() { EXPECT_NE(handle, nullptr); }
  ~Options() { zelk_options_free(handle); }
  // Lets an Options object be passed straight to the C functions, which take a zelk_options
  // pointer.
  operator zelk_options*() const { return handle; }
  std::string message() const { return zelk_options_message(handle); }
};

// Entries from the library, freed at the end of the test.
struct Entries {
  zelk_entry* entries = nullptr;
  size_t count = 0;
  // Runs for a list that was never filled too, passing null and 0. The tests declare a fresh
  // Entries for each call, since a second result in the same object would overwrite the first
  // pointer and leak it.
  ~Entries() { zelk_free_entries(entries, count); }
};

// Reads a string in pieces of at most chunk bytes; fails when failAt is
// reached.
struct StringReader {
  const std::string* bytes;
  size_t chunk;
  size_t at = 0;
  // The default is a position no read can reach, so the reader fails only where a test sets a
  // lower one.
  size_t failAt = SIZE_MAX;
  // Returns the number of bytes copied, 0 at the end of the string and -1 for a failure. The
  // failure is checked before a read, not within one: with chunk 4 and failAt 4 the first call
  // still delivers up to 4 bytes, and once those 4 are out the next call returns -1.
  static long Read(void* user, void* data, size_t size) {
    auto* r = static_cast<StringReader*>(user);
    if (r->at >= r->failAt) return -1;
    // The third bound keeps at from passing the end of the string, so the subtraction can't wrap;
    // at the end it makes n 0, which tells the caller that the input is over.
    size_t n = std::min({size, r->chunk, r->bytes->size() - r->at});
    std::memcpy(data, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<long>(n);
  }
};

// Appends what it is given; fails from its failAt-th call on.
struct StringWriter {
  std::string bytes;
  int calls = 0;
  // Calls are counted from 0, so -1 matches none and no write fails.
  int failAt = -1;
  static int Write(void* user, const void* data, size_t size) {
    auto* w = static_cast<StringWriter*>(user);
    // The count goes up on a failed call as well, so the call numbered failAt returns 1 and keeps
    // nothing of its data.
    if (w->calls++ == w->failAt) return 1;
    w->bytes.append(static_cast<const char*>(data), size);
    return 0;
  }
};

// zelk_unpack_reader's open and write: the entries as (name, bytes), with a
// size-0 call closing each.
struct EntryWriter {
  std::vector<std::pair<std::string, std::string>> entries;
  // Runs parallel to entries: closed[i] tells whether entry i got its size-0 call.
  std::vector<bool> closed;
  // What Open answers: 0 takes the entry, a positive value passes it over and the run ends as
  // ZELK_PARTIAL, a negative one ends the run with ZELK_CANNOT_WRITE.
  int openResult = 0;
  bool failWrites = false;
  static int Open(void* user, const char* name) {
    auto* w = static_cast<EntryWriter*>(user);
    // Records an entry only when it is accepted, which keeps entries and closed the same length
    // and leaves names passed over out of both.
    if (w->openResult == 0) {
      w->entries.emplace_back(name, "");
      w->closed.push_back(false);
    }
    return w->openResult;
  }
  // Works on the entry opened last, so Open must have accepted one first: back() on an empty
  // vector is undefined.
  static int Write(void* user, const void* data, size_t size) {
    auto* w = static_cast<EntryWriter*>(user);
    if (w->failWrites) return 1;
    // The closing call needs no return of its own, as appending its 0 bytes changes nothing.
    if (size == 0) w->closed.back() = true;
    w->entries.back().second.append(static_cast<const char*>(data), size);
    return 0;
  }
};

// Shared ground of the tests: the golden directory named by the environment, its manifest and a
// scratch directory. GoogleTest builds a new fixture object for each test, so files written to
// scratch_ by one test are not seen by the next through it.
class CInterface : public ::testing::Test {
 protected:
  // Must stay ahead of inputs_ and archives_: members are initialized in the order they are
  // declared, and both are built from this one.
  const std::string golden_ = RequiredEnv("ZELK_GOLDEN");
  const std::string inputs_ = golden_ + "/in";
  const std::vector<GoldenArchive> archives_ = ReadManifest(golden_);
  ScratchDir scratch_;

  std::string Golden(const std::string& name) const { return ReadFile(golden_ + "/" + name); }
  // The manifest may name files that are not among the inputs; these are the entries expected to
  // be stored as failed.
  bool Present(const std::string& file) const {
    return std::filesystem::exists(inputs_ + "/" + file);
  }
  // Decides the result expected from packing: one missing file is enough to turn ZELK_OK into
  // ZELK_PARTIAL.
  bool AllPresent(const GoldenArchive& a) const {
    for (const std::string& f : a.files)
      if (!Present(f)) return false;
    return true;
  }
  // An archive of the golden archive's entries, written as a file.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFile(scratch_ / name, bytes);
    return scratch_ / name;
  }
};

// Packs with the working directory changed to the golden inputs, since the
// stored names are the paths the files are read from.
class InDirectory {
 public:
  // Saves the old directory in the initializer, before the body changes it. The working directory
  // belongs to the whole process, so relative paths used by any thread are affected while the
  // object lives.
  explicit InDirectory(const std::string& directory) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// Packs each manifest entry from files, through callbacks and from memory, on one thread and on
// four, and compares the bytes with the stored archive. The thread count and the way in must
// therefore leave no trace in the output.
TEST_F(CInterface, PackingReproducesEveryGoldenArchiveEveryWay) {
  for (int threads : {1, 4}) {
    for (const GoldenArchive& a : archives_) {
      SCOPED_TRACE(a.archive + " on " + std::to_string(threads) + " thread(s)");
      const std::string golden = Golden(a.archive);
      Options options;
      zelk_options_set_block_size(options, BlockSize(a.option));
      zelk_options_set_threads(options, threads);
      int expected = AllPresent(a) ? ZELK_OK : ZELK_PARTIAL;

      // Holds pointers into the strings of a.files, which stay unchanged while the vector is used.
      std::vector<const char*> names;
      for (const std::string& f : a.files) names.push_back(f.c_str());
      std::string archive = scratch_ / a.archive;
      {
        // The inner block ends right after the packing, so the old working directory is back
        // before the archive is read.
        InDirectory in(inputs_);
        EXPECT_EQ(zelk_pack_files(archive.c_str(), names.data(), names.size(), options), expected)
            << options.message();
      }
      EXPECT_TRUE(ReadFile(archive) == golden) << "from files";

      std::vector<std::string> contents;
      // A missing file gets an empty string, so that contents, readers and a.files keep the same
      // indices.
      for (const std::string& f : a.files) contents.push_back(Present(f) ? ReadFile(inputs_ + "/" + f) : "");
      // Filled in a loop of its own after contents is complete, and complete itself before sources
      // is built: the next vector keeps addresses of the elements, and a later push_back could
      // move them.
      std::vector<StringReader> readers;
      // At most 4093 bytes per read, so a 10000-byte file takes at least three calls and its
      // pieces don't line up with block sizes that are powers of two.
      for (const std::string& c : contents) readers.push_back({&c, 4093});
      std::vector<zelk_reader_entry> sources;
      // A null read function marks an entry whose input could not be opened. It has to give the
      // same archive and the same ZELK_PARTIAL as a missing path does when packing from files.
      for (size_t i = 0; i < a.files.size(); i++)
        sources.push_back({a.files[i].c_str(), Present(a.files[i]) ? StringReader::Read : nullptr,
                           &readers[i], contents[i].size()});
      StringWriter written;
      EXPECT_EQ(zelk_pack_to_writer(sources.data(), sources.size(), StringWriter::Write, &written,
                                    options),
                expected)
          << options.message();
      EXPECT_TRUE(written.bytes == golden) << "through readers and a writer";

      if (!AllPresent(a)) continue;  // memory entries cannot be failed ones
      std::vector<zelk_buffer_entry> buffers;
      for (size_t i = 0; i < a.files.size(); i++)
        buffers.push_back({a.files[i].c_str(), contents[i].data(), contents[i].size()});
      void* packed = nullptr;
      size_t size = 0;
      // An ASSERT, since the next check reads size bytes through packed. The buffer comes from the
      // library and goes back through zelk_free.
      ASSERT_EQ(zelk_pack_to_memory(buffers.data(), buffers.size(), &packed, &size, options),
                ZELK_OK)
          << options.message();
      EXPECT_TRUE(std::string(static_cast<char*>(packed), size) == golden) << "from memory";
      zelk_free(packed);
    }
  }
}

// Takes each golden archive apart into memory, as a listing, into a directory and through
// callbacks, then checks the results entry by entry against the input files. The archives with
// failed entries are included.
TEST_F(CInterface, UnpackingTestingAndListingRestoreEveryGoldenArchive) {
  for (const GoldenArchive& a : archives_) {
    SCOPED_TRACE(a.archive);
    const std::string golden = Golden(a.archive);
    const std::string path = golden_ + "/" + a.archive;
    Options options;
    zelk_options_set_threads(options, 2);

    Entries memory;
    // ZELK_OK is expected even for an archive with failed entries: leaving a file out was the
    // result of the packing run, while reading such an archive back is complete.
    ASSERT_EQ(zelk_unpack_memory(golden.data(), golden.size(), &memory.entries, &memory.count,
                                 options),
              ZELK_OK)
        << options.message();
    Entries listed;
    ASSERT_EQ(zelk_list_file(path.c_str(), &listed.entries, &listed.count, options), ZELK_OK);
    // Both counts are asserted before the loop below, which indexes the two lists by the
    // manifest's positions.
    ASSERT_EQ(memory.count, a.files.size());
    ASSERT_EQ(listed.count, a.files.size());

    std::string out = scratch_ / (a.archive + ".out");
    // Made before the run, because unpacking into a directory that doesn't exist fails with
    // ZELK_CANNOT_CREATE.
    std::filesystem::create_directory(out);
    ASSERT_EQ(zelk_options_set_directory(options, out.c_str()), ZELK_OK);
    EXPECT_EQ(zelk_unpack_file(path.c_str(), options), ZELK_OK) << options.message();
    EXPECT_EQ(zelk_test_file(path.c_str(), options), ZELK_OK) << options.message();

    StringReader reader{&golden, 777};
    EntryWriter writers;
    EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &reader, EntryWriter::Open,
                                 EntryWriter::Write, &writers, options),
              ZELK_OK)
        << options.message();

    // Index into what the callbacks received, which falls behind i because failed entries are
    // never opened there. With files a, b and c and b missing, c is memory.entries[2] but
    // writers.entries[1].
    size_t stored = 0;
    for (size_t i = 0; i < a.files.size(); i++) {
      const std::string& file = a.files[i];
      SCOPED_TRACE(file);
      bool present = Present(file);
      EXPECT_EQ(memory.entries[i].failed != 0, !present);
      EXPECT_EQ(listed.entries[i].failed != 0, !present);
      // A failed entry keeps its place in the list but has an empty name and no data, so the
      // comparisons with a file's content are skipped.
      if (!present) {
        EXPECT_STREQ(memory.entries[i].name, "");
        EXPECT_EQ(memory.entries[i].data, nullptr);
        continue;
      }
      std::string content = ReadFile(inputs_ + "/" + file);
      EXPECT_STREQ(memory.entries[i].name, file.c_str());
      EXPECT_STREQ(listed.entries[i].name, file.c_str());
      EXPECT_EQ(listed.entries[i].size, content.size());
      // A listing gives names and sizes without unpacking the content, so its data stays null.
      EXPECT_EQ(listed.entries[i].data, nullptr);
      ASSERT_EQ(memory.entries[i].size, content.size());
      // The empty case is decided first, so that memcmp is never handed the data pointer of an
      // empty entry.
      EXPECT_TRUE(content.empty() ||
                  std::memcmp(memory.entries[i].data, content.data(), content.size()) == 0);
      // Files are restored under their stored name with an underscore in front.
      EXPECT_TRUE(ReadFile(out + "/_" + file) == content) << "restored as a file";
      ASSERT_LT(stored, writers.entries.size());
      EXPECT_EQ(writers.entries[stored].first, file);
      EXPECT_TRUE(writers.entries[stored].second == content) << "through the writer";
      EXPECT_TRUE(writers.closed[stored]);
      stored++;
    }
    // Catches entries opened beyond those expected, which the loop alone would not notice.
    EXPECT_EQ(writers.entries.size(), stored);
  }
}

// The 51-byte archive whose header names blocks of 256 MiB.
std::string LargeBlockArchive(const std::string& golden) {
  // Drops the first 10 bytes and puts a header for 268435456-byte blocks in their place; the block
  // data stays as it was. A reader under a small memory limit must then refuse the archive for its
  // block size, although the content is tiny.
  return ArchiveHeader(256 << 20, 1) + golden.substr(10);
}

struct FailureCase {
  const char* name;
  int expected;
  const char* message;
};

// First sends a table of bad archives through the ways of unpacking, then goes through single
// calls that fail for other reasons. The second part shares one options handle, writer and reader,
// so the order of its steps matters: settings and read positions carry over from one call to the
// next.
TEST_F(CInterface, EveryFailureHasItsCodeAndMessage) {
  const std::string golden = Golden("text-skewed.zk");
  std::string damaged = golden;
  // XOR with a nonzero value changes the byte whatever it was, and the length stays the same, so
  // only the content is damaged.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const std::string large = LargeBlockArchive(Golden("abracadabra.zk"));

  // Unpacking the bytes through memory, as a file and through a reader.
  struct Input {
    // Also names the scratch file and the output directory, so it must be unique in the table and
    // valid in a path.
    const char* name;
    std::string bytes;
    int expected;
    const char* message;
  };
  const Input inputs[] = {
      {"Damaged", damaged, ZELK_DAMAGED_ARCHIVE, "Damaged archive"},
      {"CutShort", golden.substr(0, golden.size() - 7), ZELK_DAMAGED_ARCHIVE, "Damaged archive"},
      {"HeaderCutShort", golden.substr(0, 8), ZELK_DAMAGED_ARCHIVE, "Damaged archive"},
      {"InvalidSignature", "not an archive", ZELK_INVALID_SIGNATURE, "Invalid signature"},
      {"Empty", "", ZELK_INVALID_SIGNATURE, "Invalid signature"},
      {"MemoryLimit", large, ZELK_MEMORY_LIMIT, "Block size needs more memory than the limit"},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    Options options;
    // 64 MiB is too little for the archive that names 256 MiB blocks, while the other inputs still
    // fail for their own reasons.
    zelk_options_set_memory_limit(options, uint64_t{64} << 20);
    Entries entries;
    EXPECT_EQ(zelk_unpack_memory(input.bytes.data(), input.bytes.size(), &entries.entries,
                                 &entries.count, options),
              input.expected);
    EXPECT_EQ(options.message(), input.message);
    EXPECT_EQ(entries.entries, nullptr);
    EXPECT_EQ(entries.count, 0u);
    std::string path = Write(std::string(input.name) + ".zk", input.bytes);
    std::string out = scratch_ / (std::string(input.name) + ".out");
    std::filesystem::create_directory(out);
    zelk_options_set_directory(options, out.c_str());
    EXPECT_EQ(zelk_unpack_file(path.c_str(), options), input.expected);
    EXPECT_EQ(options.message(), input.message);
    EXPECT_EQ(zelk_test_file(path.c_str(), options), input.expected);
    EXPECT_EQ(ReadTree(out), Tree{}) << "a failed run leaves no file";
    StringReader reader{&input.bytes, 100};
    EntryWriter writers;
    EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &reader, EntryWriter::Open,
                                 EntryWriter::Write, &writers, options),
              input.expected);
    // Listing decodes only the block lengths: damage inside a block goes unseen.
    if (std::string(input.name) != "Damaged") {
      Entries listed;
      EXPECT_EQ(zelk_list_file(path.c_str(), &listed.entries, &listed.count, options),
                input.expected);
    }
  }

  // The rest, one call each.
  Options options;
  // The folders no/such don't exist, so the same path serves for an input that can't be opened and
  // for an output that can't be created.
  std::string missing = scratch_ / "no/such/archive.zk";
  const std::string textFile = Write("text.txt", "some text");
  const char* files[] = {textFile.c_str()};
  zelk_buffer_entry buffer{"a", "abc", 3};
  void* packed = nullptr;
  size_t size = 0;
  // Returns just the result code. After a successful call packed still holds the freed address and
  // must not be read.
  auto packToMemory = [&](zelk_options* o) {
    int result = zelk_pack_to_memory(&buffer, 1, &packed, &size, o);
    zelk_free(packed);
    return result;
  };
  std::string text = "some text";
  // Delivers the first 4 bytes, "some", and then reports a read error.
  StringReader failing{&text, 4, 0, 4};
  zelk_reader_entry failingEntry{"a", StringReader::Read, &failing, 0};
  StringWriter writer;
  // The very first write is refused.
  writer.failAt = 0;
  EntryWriter writers;
  StringReader goldenReader{&golden, 100};

  EXPECT_EQ(zelk_unpack_file(missing.c_str(), options), ZELK_CANNOT_OPEN);
  EXPECT_EQ(options.message(), "Can't open input");
  Entries listed;
  EXPECT_EQ(zelk_list_file(missing.c_str(), &listed.entries, &listed.count, options),
            ZELK_CANNOT_OPEN);
  EXPECT_EQ(zelk_test_file(missing.c_str(), options), ZELK_CANNOT_OPEN);

  EXPECT_EQ(zelk_pack_files(missing.c_str(), files, 1, options), ZELK_CANNOT_CREATE);
  EXPECT_EQ(options.message(), "Can't open output");

  // Into a missing folder: one failure naming it, not each entry refused.
  std::string archive = Write("good.zk", golden);
  std::string nowhere = scratch_ / "nowhere";
  zelk_options_set_directory(options, nowhere.c_str());
  EXPECT_EQ(zelk_unpack_file(archive.c_str(), options), ZELK_CANNOT_CREATE);
  EXPECT_EQ(options.message(), "No such directory " + nowhere);
  // Moves the handle off the missing folder before it is used again below.
  zelk_options_set_directory(options, ".");

  StringReader plain{&text, 100};
  zelk_reader_entry plainEntry{"a", StringReader::Read, &plain, 0};
  // Null options are accepted too; there is then no handle to ask for the message, so only the
  // code is checked.
  EXPECT_EQ(zelk_pack_to_writer(&plainEntry, 1, StringWriter::Write, &writer, nullptr),
            ZELK_CANNOT_WRITE);
  // Writing works again, so the failure of the next call can come only from its reader.
  writer.failAt = -1;
  EXPECT_EQ(zelk_pack_to_writer(&failingEntry, 1, StringWriter::Write, &writer, options),
            ZELK_CANNOT_READ);
  EXPECT_EQ(options.message(), "Can't read input");

  // Fails once 200 bytes have been read, which requires the golden archive to be longer than that;
  // otherwise its end would come first.
  failing = {&golden, 100, 0, 200};
  EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &failing, EntryWriter::Open,
                               EntryWriter::Write, &writers, options),
            ZELK_CANNOT_READ);
  // Entries are still opened with 0, so it is the write of their content that stops the run.
  writers.failWrites = true;
  EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &goldenReader, EntryWriter::Open,
                               EntryWriter::Write, &writers, options),
            ZELK_CANNOT_WRITE);
  EXPECT_EQ(options.message(), "Can't write output");
  writers.openResult = -1;
  // The last run left the reader partway through the archive; without going back to the start,
  // this one would see a cut-off input.
  goldenReader.at = 0;
  EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &goldenReader, EntryWriter::Open,
                               EntryWriter::Write, &writers, options),
            ZELK_CANNOT_WRITE);
  // Since failWrites is still set, ZELK_PARTIAL also shows that no content is offered for an entry
  // passed over: a single write would have ended the run with ZELK_CANNOT_WRITE.
  writers.openResult = 1;  // passed over
  goldenReader.at = 0;
  EXPECT_EQ(zelk_unpack_reader(StringReader::Read, &goldenReader, EntryWriter::Open,
                               EntryWriter::Write, &writers, options),
            ZELK_PARTIAL);

  // Requests out of range.
  zelk_options_set_block_size(options, 0);
  // A size out of range is reported by the run that uses it, not when it is set.
  EXPECT_EQ(packToMemory(options), ZELK_USAGE);
  EXPECT_EQ(options.message(), "Invalid range");
  zelk_options_set_block_size(options, (256 << 20) + 1);
  EXPECT_EQ(packToMemory(options), ZELK_USAGE);
  // The block alone would fill the limit, with nothing left for the sorting. The input is 3 bytes
  // long, so it is the configured block size that is judged, not the amount of data.
  zelk_options_set_block_size(options, 64 << 20);
  zelk_options_set_memory_limit(options, uint64_t{64} << 20);
  EXPECT_EQ(packToMemory(options), ZELK_MEMORY_LIMIT);
  EXPECT_EQ(options.message(), "Block size needs more memory than the limit");
  // The block size and limit that just failed are still set, so this result also shows that the
  // number of entries is checked before the memory.
  std::vector<zelk_buffer_entry> tooMany(256, buffer);
  EXPECT_EQ(zelk_pack_to_memory(tooMany.data(), tooMany.size(), &packed, &size, options),
            ZELK_TOO_MANY_FILES);
  EXPECT_EQ(packed, nullptr);
  EXPECT_EQ(zelk_pack_to_memory(&buffer, 1, nullptr, &size, options), ZELK_USAGE);
  EXPECT_EQ(zelk_pack_files(nullptr, files, 1, options), ZELK_USAGE);
  EXPECT_EQ(zelk_options_set_directory(options, nullptr), ZELK_USAGE);

  // A clean run leaves no message.
  zelk_options_set_block_size(options, 1 << 20);
  // Blocks of 1 MiB fit under the 64 MiB limit still in force, and the success has to clear the
  // message left by the failures before it.
  EXPECT_EQ(packToMemory(options), ZELK_OK);
  EXPECT_EQ(options.message(), "");
}

// Covers ZELK_PARTIAL in both directions: a missing input while packing, and a name refused while
// unpacking. In both the run goes on with the remaining entries.
TEST_F(CInterface, LeavingSomethingOutIsItsOwnResult) {
  Options options;
  std::string archive = scratch_ / "partial.zk";
  std::string present = Write("present.txt", "here");
  std::string absent = scratch_ / "absent.txt";
  const char* files[] = {present.c_str(), absent.c_str()};
  EXPECT_EQ(zelk_pack_files(archive.c_str(), files, 2, options), ZELK_PARTIAL);
  EXPECT_NE(options.message(), "");
  Entries listed;
  // The missing file still takes a place in the archive as a failed entry, hence two entries and a
  // listing that succeeds.
  ASSERT_EQ(zelk_list_file(archive.c_str(), &listed.entries, &listed.count, options), ZELK_OK);
  ASSERT_EQ(listed.count, 2u);
  EXPECT_TRUE(listed.entries[1].failed);

  // A name that would climb out of the directory is refused, the rest kept.
  zelk_buffer_entry entries[] = {{"up/../../escaped", "x", 1}, {"kept", "y", 1}};
  void* packed = nullptr;
  size_t size = 0;
  // Packing stores the name as given; the refusal belongs to unpacking.
  ASSERT_EQ(zelk_pack_to_memory(entries, 2, &packed, &size, options), ZELK_OK);
  std::string unsafe = Write("unsafe.zk", std::string(static_cast<char*>(packed), size));
  zelk_free(packed);
  std::string out = scratch_ / "out";
  std::filesystem::create_directory(out);
  zelk_options_set_directory(options, out.c_str());
  std::FILE* console = ScratchFile();
  ASSERT_NE(console, nullptr);
  zelk_options_set_console(options, console);
  EXPECT_EQ(zelk_unpack_file(unsafe.c_str(), options), ZELK_PARTIAL);
  EXPECT_EQ(options.message(), "Unsafe name up/../../escaped");
  // Detaches the stream before it is closed below, because the handle is used once more at the end
  // of the test.
  zelk_options_set_console(options, nullptr);
  // A stream open for both needs a repositioning between writing and reading, and this also goes
  // back to the first byte printed.
  std::rewind(console);
  std::string printed;
  for (int c; (c = std::fgetc(console)) != EOF;) printed.push_back(static_cast<char>(c));
  std::fclose(console);
  EXPECT_NE(printed.find("\nUnsafe name up/../../escaped"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n>_kept: "), std::string::npos) << printed;
  EXPECT_EQ(ReadTree(out), (Tree{{"_kept", "y"}}));
  // Testing writes no files but reports the refused name in the same way.
  EXPECT_EQ(zelk_test_file(unsafe.c_str(), options), ZELK_PARTIAL);
}

// Memory limit: a block size that fits on one thread runs, on fewer threads
// when it must, and makes the same archive.
TEST_F(CInterface, UnderTheMemoryLimitTheArchiveIsTheSame) {
  const std::string golden = Golden("multi-block-1k.zk");
  const std::string text = ReadFile(inputs_ + "/text-flat");
  zelk_buffer_entry entry{"text-flat", text.data(), text.size()};
  Options options;
  zelk_options_set_block_size(options, 1024);
  zelk_options_set_threads(options, 8);
  // Packing needs 6 bytes per byte of block size for one worker: 6144 here. The 8 threads asked
  // for must shrink to what fits rather than fail the run, and one byte less, 6143, is refused
  // below.
  zelk_options_set_memory_limit(options, 6 * 1024);  // one worker
  void* packed = nullptr;
  size_t size = 0;
  ASSERT_EQ(zelk_pack_to_memory(&entry, 1, &packed, &size, options), ZELK_OK);
  EXPECT_TRUE(std::string(static_cast<char*>(packed), size) == golden);
  zelk_free(packed);
  zelk_options_set_memory_limit(options, 6 * 1024 - 1);
  EXPECT_EQ(zelk_pack_to_memory(&entry, 1, &packed, &size, options), ZELK_MEMORY_LIMIT);

  // Unpacking gets by with 5 bytes per byte of block size, 5120 here; the check with 5119 below
  // pins that bound.
  zelk_options_set_memory_limit(options, 5 * 1024);  // one thread
  Entries entries;
  ASSERT_EQ(zelk_unpack_memory(golden.data(), golden.size(), &entries.entries, &entries.count,
                               options),
            ZELK_OK);
  ASSERT_EQ(entries.count, 1u);
  EXPECT_EQ(std::string(static_cast<char*>(entries.entries[0].data), entries.entries[0].size), text);
  zelk_options_set_memory_limit(options, 5 * 1024 - 1);
  Entries refused;
  EXPECT_EQ(zelk_unpack_memory(golden.data(), golden.size(), &refused.entries, &refused.count,
                               options),
            ZELK_MEMORY_LIMIT);
}

// A progress callback that cancels after its first call.
int CancelAtFirst(void* user, const char*, uint64_t, uint64_t) {
  // Counts the calls, and a nonzero return is what asks the library to stop.
  ++*static_cast<int*>(user);
  return 1;
}

int CountProgress(void* user, const char*, uint64_t, uint64_t) {
  ++*static_cast<int*>(user);
  return 0;
}

TEST_F(CInterface, CancellingStopsTheRunAndLeavesNoFile) {
  std::string big(8 << 20, '\0');
  // Gives the same varied bytes on each run without a random source. For i = 1, 2654435761 >> 13
  // is 324027, whose low byte is 187.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  Write("big.bin", big);
  // Stays in force to the end of the test. As a local it is destroyed before the fixture, so the
  // process has left the scratch directory by the time scratch_ is destroyed.
  InDirectory in(scratch_.path());  // stored as big.bin
  const char* files[] = {"big.bin"};
  std::string archive = scratch_ / "big.zk";
  Options options;
  zelk_options_set_block_size(options, 1 << 20);

  int calls = 0;
  zelk_options_set_progress(options, CancelAtFirst, &calls);
  EXPECT_EQ(zelk_pack_files(archive.c_str(), files, 1, options), ZELK_INTERRUPTED);
  EXPECT_EQ(options.message(), "Interrupted");
  EXPECT_GE(calls, 1);
  EXPECT_EQ(ReadTree(scratch_.path()), (Tree{{"big.bin", big}})) << "no archive, no temporary file";

  // The handle stays cancelled until it is reset.
  zelk_options_set_progress(options, CountProgress, &calls);
  // This callback returns 0, so the interruption can come only from the cancel the handle
  // remembers.
  EXPECT_EQ(zelk_pack_files(archive.c_str(), files, 1, options), ZELK_INTERRUPTED);
  zelk_options_reset_cancel(options);
  // The calls counted by the runs above must not enter the exact count below.
  calls = 0;
  ASSERT_EQ(zelk_pack_files(archive.c_str(), files, 1, options), ZELK_OK);
  EXPECT_EQ(calls, 9);  // 8 blocks and the end of the entry

  std::string out = scratch_ / "out";
  std::filesystem::create_directory(out);
  zelk_options_set_directory(options, out.c_str());
  // The reset above still holds, so the unpacking starts normally and is cancelled from its own
  // first progress call.
  zelk_options_set_progress(options, CancelAtFirst, &calls);
  EXPECT_EQ(zelk_unpack_file(archive.c_str(), options), ZELK_INTERRUPTED);
  EXPECT_EQ(ReadTree(out), Tree{});
}

// Cancels from a second thread while the packing runs on this one. The progress callback signals
// through an atomic that the run has started, and the canceller waits for that, so the cancel
// can't arrive before the call.
TEST_F(CInterface, CancelFromAnotherThread) {
  std::string big(32 << 20, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  zelk_buffer_entry entry{"big", big.data(), big.size()};
  Options options;
  zelk_options_set_block_size(options, 1 << 20);
  zelk_options_set_threads(options, 2);
  std::atomic<int> started{0};
  zelk_options_set_progress(
      options,
      [](void* user, const char*, uint64_t, uint64_t) {
        static_cast<std::atomic<int>*>(user)->store(1);
        return 0;
      },
      &started);
  std::thread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    zelk_cancel(options);
  });
  // Set to values that are neither null nor 0, so that the checks at the end show that an
  // interrupted run clears both outputs itself.
  void* packed = reinterpret_cast<void*>(1);
  size_t size = 1;
  EXPECT_EQ(zelk_pack_to_memory(&entry, 1, &packed, &size, options), ZELK_INTERRUPTED);
  // Joined before the test ends, as the thread uses options and started, which are locals here.
  canceller.join();
  EXPECT_EQ(packed, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(CInterfaceNames, VersionAndResultNames) {
  // Compares the library linked in with the header compiled against.
  EXPECT_EQ(zelk_version_number(), unsigned{ZELK_VERSION_NUMBER});
  // Two decimal digits each for minor and patch: version 1.2.3 would be 10203.
  EXPECT_EQ(ZELK_VERSION_NUMBER,
            ZELK_VERSION_MAJOR * 10000 + ZELK_VERSION_MINOR * 100 + ZELK_VERSION_PATCH);
  EXPECT_STREQ(zelk_version_string(), ZELK_VERSION_STRING);
  std::vector<std::string> names;
  // Relies on the codes being consecutive, with ZELK_MEMORY_LIMIT the last. A code added after it
  // fails the check of the next number below until the loop's bound is moved.
  for (int code = ZELK_OK; code <= ZELK_MEMORY_LIMIT; code++) {
    std::string name = zelk_result_name(code);
    EXPECT_EQ(name.rfind("ZELK_", 0), 0u);
    EXPECT_NE(name, "ZELK_UNKNOWN") << code;
    // Compares with the names collected so far, which covers each pair once.
    for (const std::string& other : names) EXPECT_NE(name, other);
    names.push_back(name);
  }
  EXPECT_STREQ(zelk_result_name(ZELK_DAMAGED_ARCHIVE), "ZELK_DAMAGED_ARCHIVE");
  EXPECT_STREQ(zelk_result_name(-1), "ZELK_UNKNOWN");
  EXPECT_STREQ(zelk_result_name(ZELK_MEMORY_LIMIT + 1), "ZELK_UNKNOWN");
  // A null handle gives an empty string, not a null pointer, so the result can be printed without
  // a check.
  EXPECT_STREQ(zelk_options_message(nullptr), "");
}

}  // namespace
}  // namespace zelk::test
