/*
 * Looks up interface files in the built-in table, unpacks them, and gathers the policy sources
 * that belong to a page. Nothing is cached here: a load searches the table in order and decodes
 * the stored stream again.
 */
#include "shell/embedded_files.h"

#include <brotli/decode.h>

#include <memory>

namespace ulvara {

std::optional<std::string> brotli_unpack(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  auto next_in = reinterpret_cast<const uint8_t*>(stored.data());
  size_t available_in = stored.size();
  // Each pass decodes into a fixed buffer and appends what was written, so the unpacked size need
  // not be known. A file of 100,000 bytes comes out as 65,536 and then 34,464. The decoder itself
  // advances next_in and available_in.
  for (;;) {
    uint8_t buffer[64 * 1024];
    uint8_t* next_out = buffer;
    size_t available_out = sizeof buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the stored data is not one stream.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends inside the stream
  }
}

std::optional<std::string> AssetProvider::load(std::string_view path) const {
  for (const auto& file : files_->files)
    if (file.path == path) return brotli_unpack(file.stored);
  return std::nullopt;
}

// A path without a record still gets the global script sources.
std::vector<std::string> AssetProvider::policy_sources(std::string_view html_path) const {
  std::vector<std::string> sources;
  for (const auto& record : files_->html_sources)
    if (record.path == html_path) sources = record.sources;
  sources.insert(sources.end(), files_->global_script_sources.begin(), files_->global_script_sources.end());
  return sources;
}

}  // namespace ulvara
