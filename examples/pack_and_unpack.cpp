// Packs the named files into an archive with the zelk library, restores the
// archive into a directory and checks every restored file against its
// original.
//
//   pack_and_unpack ARCHIVE DIRECTORY FILE...
//
// Each FILE comes back as DIRECTORY/_FILE. The exit status is 0 when every
// file came back identical and 1 otherwise; a failure of the codec is
// reported with the message and status that zelk::Failure carries.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <zelk.h>

namespace {

bool ReadWholeFile(const std::string& name, std::string* contents) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The codec's messages begin with a line break, the way the zelk command
// prints them after its progress output.
std::string MessageOf(const zelk::Failure& failure) {
  std::string message = failure.what();
  if (!message.empty() && message[0] == '\n') message.erase(0, 1);
  return message;
}

// True when the restored copy of every file matches the original.
bool CheckRestored(const std::vector<std::string>& files, const std::string& directory) {
  bool identical = true;
  for (const std::string& name : files) {
    std::string original, restored;
    const std::string restoredName = directory + "/_" + name;
    const char* problem = nullptr;
    if (!ReadWholeFile(name, &original))
      problem = "cannot be read, so it was stored as a failed entry";
    else if (!ReadWholeFile(restoredName, &restored))
      problem = "was not restored";
    else if (restored != original)
      problem = "differs from its restored copy";
    if (problem) {
      std::cerr << "pack_and_unpack: " << name << ' ' << problem << '\n';
      identical = false;
    }
  }
  return identical;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: pack_and_unpack ARCHIVE DIRECTORY FILE...\n";
    return 1;
  }
  const std::string archive = argv[1];
  const std::string directory = argv[2];
  const std::vector<std::string> files(argv + 3, argv + argc);

  zelk::PackOptions packOptions;
  packOptions.blockSize = 1 << 20;  // smaller blocks need less working memory
  zelk::UnpackOptions unpackOptions;
  unpackOptions.directory = directory;
  try {
    // A file that cannot be read is stored as a failed entry: the status
    // says some file is missing, the check below names it.
    if (zelk::PackArchive(archive, files, packOptions) != 0)
      std::cerr << "pack_and_unpack: some files could not be packed\n";
    // A refused name or a file that cannot be created does not stop the
    // run: the status says some file is missing, the check below names it.
    if (zelk::UnpackArchive(archive, unpackOptions) != 0)
      std::cerr << "pack_and_unpack: some files could not be restored\n";
  } catch (const zelk::Failure& failure) {
    std::cerr << "pack_and_unpack: " << MessageOf(failure) << " (status " << failure.status()
              << ")\n";
    return 1;
  }
  if (!CheckRestored(files, directory)) return 1;
  std::cout << "packed and restored " << files.size() << " files, all identical\n";
  return 0;
}
