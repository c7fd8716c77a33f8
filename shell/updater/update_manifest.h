// The update service's manifest ("<update service>/latest.json") and version ordering.
//
//   {"version": "0.1.27", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the .minisig text>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace ulvara {

struct SemanticVersion {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty for a release
};

// "1.2.3", "v1.2.3", "1.2.3-beta.1+build"; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// Negative, zero or positive as `a` orders before, with or after `b` (build metadata ignored).
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct AvailableUpdate {
  std::string version;
  std::string notes;
  std::string url;        // the package for this platform (HTTPS)
  std::string signature;  // the minisign signature file's text
};

// Our signing puts "ulvara-launcher <version>" into a package's trusted comment. A verified
// package is taken only when that names exactly the offered version (the manifest's version is
// not signed) and that version is newer than `current_version`.
Status check_signed_version(std::string_view trusted_comment, std::string_view offered_version,
                            std::string_view current_version);

// The platform key of this build in the manifest ("linux-x86_64").
std::string_view update_platform_key();

// The update the manifest offers this platform when it is newer than `current_version`;
// nothing when it is not newer.
Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view manifest_text,
                                                            std::string_view current_version,
                                                            std::string_view platform_key);

}  // namespace ulvara
