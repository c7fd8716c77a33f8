// Runs a fuzz target once on every file of its corpus, for builds that check with the
// compiler's sanitizers instead of fuzzing (no libFuzzer there):
//   NAME_replay FOLDER-OR-FILE…
// Files named like the fuzzer's seeds (.exe, .dll, .zip, .a) below each folder are read; a
// fault ends the run through the sanitizer, with the input's path printed before it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_corpus_file(const std::filesystem::path& path) {
  static const std::set<std::string> kExtensions = {".exe", ".dll", ".zip", ".a"};
  return kExtensions.contains(path.extension().string());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path root = argv[i];
    if (std::filesystem::is_regular_file(root)) inputs.push_back(root);
    else if (std::filesystem::is_directory(root))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && is_corpus_file(entry.path())) inputs.push_back(entry.path());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no corpus files found\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::fprintf(stderr, "%s\n", input.c_str());
    std::ifstream file(input, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
