// The interface files built into the program: each stored as one Brotli stream under its
// request path, with the policy sources the build computed from them. The table itself is
// generated at build time (shell/tools/embed_ui.cpp) and reached through `embedded_ui_files()`.
//
//   AssetProvider assets(embedded_ui_files());
//   std::optional<std::string> page = assets.load("/index.html");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/content_policy.h"

namespace ulvara {

struct EmbeddedFile {
  std::string_view path;    // "/index.html", "/assets/index-….js"
  std::string_view stored;  // the Brotli stream
};

struct HtmlPolicySources {
  std::string path;
  std::vector<std::string> sources;  // the page's own inline-script hashes
};

struct EmbeddedUiFiles {
  std::vector<EmbeddedFile> files;
  std::vector<std::string> global_script_sources;  // "'sha256-…'" of every script file
  std::vector<HtmlPolicySources> html_sources;
  std::string style_nonce_placeholder;  // replaced by a fresh nonce whenever a page is served
  ContentPolicy policy_template;        // sources "{accountServiceUrl}" and "{updateServiceUrl}"
};

// The table generated from the interface build.
const EmbeddedUiFiles& embedded_ui_files();

// The unpacked bytes of one Brotli stream, or nothing when it does not unpack.
std::optional<std::string> brotli_unpack(std::string_view stored);

class AssetProvider {
 public:
  explicit AssetProvider(const EmbeddedUiFiles& files) : files_(&files) {}

  // The unpacked file (afresh on every call), or nothing when the path is not in the table
  // or its stream does not unpack.
  std::optional<std::string> load(std::string_view path) const;
  const std::vector<EmbeddedFile>& entries() const { return files_->files; }
  // The sources of that HTML file's record, then the global script sources.
  std::vector<std::string> policy_sources(std::string_view html_path) const;
  const EmbeddedUiFiles& files() const { return *files_; }

 private:
  const EmbeddedUiFiles* files_;
};

}  // namespace ulvara
