/*
 * Makes a key pair and signatures by running the minisign tool through the shell, then reads back
 * the files it wrote. The constructor creates key.pub and key.sec, which the other methods read or
 * sign with, so the folder must outlive the object's use.
 */
#include "tests/support/minisign_tool.h"

#include <cstdio>
#include <stdexcept>

#include "shell/updater/base64.h"
#include "tests/support/temp_folder.h"

namespace ulvara::testing {

std::string run_fixture_command(const std::string& command) {
  std::string output;
  // popen captures standard output alone; 2>&1 brings the tool's error text into the same pipe,
  // and so into the exception.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  if (pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + output);
  return output;
}

namespace {
std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
}  // namespace

MinisignKeys::MinisignKeys(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  // -W leaves the secret key without a password, so signing does not stop at a prompt; -f replaces
  // keys already there.
  run_fixture_command("minisign -G -W -f -p " + shell_quoted(folder_ / "key.pub") + " -s " + shell_quoted(folder_ / "key.sec"));
}

std::string MinisignKeys::public_key_text() const { return read_file(folder_ / "key.pub"); }

std::string MinisignKeys::public_key_setting() const { return base64_encode(public_key_text()); }

std::string MinisignKeys::sign(const std::filesystem::path& file, MinisignForm form,
                               const std::string& trusted_comment) const {
  std::filesystem::path signature = file;
  // += adds no separator: app.bin gives app.bin.minisig beside it.
  signature += ".minisig";
  run_fixture_command(std::string("minisign -S ") + (form == MinisignForm::legacy ? "-l " : "") + "-s " +
                      shell_quoted(folder_ / "key.sec") + " -t " + shell_quoted(trusted_comment) + " -x " + shell_quoted(signature) +
                      " -m " + shell_quoted(file));
  return read_file(signature);
}

}  // namespace ulvara::testing
