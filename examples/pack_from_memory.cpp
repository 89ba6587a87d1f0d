// Packs texts held in memory into an archive in memory with the zelk
// library, then unpacks that archive through callbacks: a writer per entry,
// which here counts the bytes and compares them with the original text.
//
//   pack_from_memory [TEXT...]
//
// Each TEXT becomes an entry named text1, text2, ...; without arguments a
// few sample texts are packed. The exit status is 0 when every entry came
// back identical and 1 otherwise; a failure of the codec is reported with
// the kind, message and status that zelk::Failure carries.
#include <iostream>
#include <string>
#include <vector>

#include <zelk.h>

namespace {

// The codec's messages begin with a line break, the way the zelk command
// prints them after its progress output.
std::string MessageOf(const zelk::Failure& failure) {
  std::string message = failure.what();
  if (!message.empty() && message[0] == '\n') message.erase(0, 1);
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts(argv + 1, argv + argc);
  if (texts.empty())
    texts = {"banana", std::string(100000, 'z'), "abracadabra abracadabra abracadabra"};

  // The texts must stay where they are while the sources read them.
  std::vector<zelk::PackSource> sources;
  for (size_t i = 0; i < texts.size(); i++)
    sources.push_back(
        zelk::MemorySource("text" + std::to_string(i + 1), texts[i].data(), texts[i].size()));

  try {
    zelk::PackOptions options;
    options.blockSize = 64 << 10;  // small blocks need little working memory
    std::string archive = zelk::PackToMemory(sources, options);
    std::cout << "packed " << texts.size() << " texts into " << archive.size() << " bytes\n";

    // Entries come back in the order they were packed; each writer receives
    // its entry block by block, then one call of size 0 at its end.
    std::vector<std::string> restored;
    zelk::UnpackFromReader(
        zelk::MemoryReader(archive.data(), archive.size()), [&restored](const std::string& name) {
          size_t entry = restored.size();
          restored.emplace_back();
          return zelk::Writer([&restored, entry, name](const void* data, size_t size) {
            std::string& bytes = restored[entry];
            if (size == 0)
              std::cout << name << ": " << bytes.size() << " bytes restored\n";
            else
              bytes.append(static_cast<const char*>(data), size);
            return true;
          });
        });
    if (restored != texts) {
      std::cerr << "pack_from_memory: the restored texts differ from the packed ones\n";
      return 1;
    }
  } catch (const zelk::Failure& failure) {
    std::cerr << "pack_from_memory: " << MessageOf(failure) << " (kind "
              << static_cast<int>(failure.kind()) << ", status " << failure.status() << ")\n";
    return 1;
  }
  std::cout << "all identical\n";
  return 0;
}
