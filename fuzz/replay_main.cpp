// Replay driver: the fuzz target built with the ordinary compiler, fed every
// file of the folders named on the command line (its seed corpus and the
// inputs that once failed). A failing input aborts, which fails the test; a
// folder without inputs fails too, so a lost corpus cannot pass unnoticed.
// A target that leaves another working directory behind fails as well: the
// fuzzer reads its seeds and writes new inputs by the paths it was given,
// which may be relative.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; i++) {
    std::error_code error;
    size_t before = inputs.size();
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::absolute(argv[i]), error))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        inputs.push_back(entry.path());
    if (error || inputs.size() == before) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  const fs::path start = fs::current_path();
  for (const fs::path& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (fs::current_path() != start) {
      std::fprintf(stderr, "the target left the working directory at %s\n", fs::current_path().c_str());
      return 1;
    }
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
