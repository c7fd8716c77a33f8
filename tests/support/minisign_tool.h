// Signing test packages with Debian's minisign tool, as the update service signs real ones.
//
//   MinisignKeys keys(folder);
//   std::string signature = keys.sign(package_path, MinisignForm::prehashed, "trusted text");
#pragma once

#include <filesystem>
#include <string>

namespace ulvara::testing {

enum class MinisignForm { prehashed, legacy };

class MinisignKeys {
 public:
  explicit MinisignKeys(const std::filesystem::path& folder);
  // The public key as the build setting holds it: base64 of the two-line text form.
  std::string public_key_setting() const;
  std::string public_key_text() const;
  // The signature file's text for that file.
  std::string sign(const std::filesystem::path& file, MinisignForm form, const std::string& trusted_comment) const;

 private:
  std::filesystem::path folder_;
};

// Runs a shell command line for a fixture; throws with its output when it fails.
std::string run_fixture_command(const std::string& command);

}  // namespace ulvara::testing
