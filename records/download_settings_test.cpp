/*
 * Pins down the settings file's reading rules, the checks made on saving, the exact texts of
 * answers and errors, and the derived install root and speed limit. Tests that need a disk use a
 * fixture with its own data folder and a file system that can be told to fail; the others call the
 * functions on plain values. Many expectations compare whole strings, so a change of wording, key
 * order or number format shows up here.
 */
#include "records/download_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/app_fixture.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::FsOp;
using testing::read_file;
using testing::write_file;

// GoogleTest builds a new fixture object for each test, so a file system failure injected in one
// does not carry over to the next.
class DownloadSettingsTest : public ::testing::Test {
 protected:
  AppFixture f;
  // The name is spelled out again rather than taken from the code under test: if the stored file
  // were renamed, existing settings would no longer be found, and these tests would fail.
  Path settings_file() { return f.data() / "download-settings.json"; }
};

// Reading must have no side effect: the defaults are answered from memory and the file stays
// absent. The string also fixes the compact layout and the member order.
TEST_F(DownloadSettingsTest, MissingFileAnswersDefaultsAndWritesNothing) {
  auto answer = get_download_settings(f.app);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer,
            R"({"installDirectory":null,"maxDownloadMbps":null,"maxConcurrentDownloads":2,"preallocateSpace":true,"resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":5})");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// Goes through get_download_settings, so a case covers reading the text, filling absent members
// and writing the answer back as JSON.
TEST_F(DownloadSettingsTest, StoredFileReadingRules) {
  struct Case {
    const char* contents;
    const char* answer_or_error;
  };
  // The first three load: 9 simultaneous downloads is more than saving allows but is read as it
  // stands, and an array may end after its fourth element. Error columns count from 1 and point at
  // the last character of a bad number: in the 256 case the digits fill columns 27 to 29, so 29 is
  // reported. A missing member is reported at the closing brace. 4294967296 is one more than a u32
  // can hold.
  const Case cases[] = {
      {R"({"maxConcurrentDownloads":3,"preallocateSpace":false})",
       R"({"installDirectory":null,"maxDownloadMbps":null,"maxConcurrentDownloads":3,"preallocateSpace":false,"resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":5})"},
      {R"({"maxConcurrentDownloads":9,"preallocateSpace":true,"extra":[1],"maxDownloadMbps":5})",
       R"({"installDirectory":null,"maxDownloadMbps":5.0,"maxConcurrentDownloads":9,"preallocateSpace":true,"resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":5})"},
      {R"(["C:\\Games",0.25,1,true])",
       R"({"installDirectory":"C:\\Games","maxDownloadMbps":0.25,"maxConcurrentDownloads":1,"preallocateSpace":true,"resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":5})"},
      {R"({})", "Download settings are invalid: missing field `maxConcurrentDownloads` at line 1 column 2"},
      {R"({"maxConcurrentDownloads":1})", "Download settings are invalid: missing field `preallocateSpace` at line 1 column 28"},
      {R"({"maxConcurrentDownloads":256,"preallocateSpace":true})",
       "Download settings are invalid: invalid value: integer `256`, expected u8 at line 1 column 29"},
      {R"({"maxConcurrentDownloads":2.5,"preallocateSpace":true})",
       "Download settings are invalid: invalid type: floating point `2.5`, expected u8 at line 1 column 29"},
      {R"({"maxConcurrentDownloads":-1,"preallocateSpace":true})",
       "Download settings are invalid: invalid value: integer `-1`, expected u8 at line 1 column 28"},
      {R"({"maxConcurrentDownloads":1,"preallocateSpace":null})",
       "Download settings are invalid: invalid type: null, expected a boolean at line 1 column 51"},
      {R"({"maxConcurrentDownloads":1,"preallocateSpace":true,"shutdownDelayMinutes":4294967296})",
       "Download settings are invalid: invalid value: integer `4294967296`, expected u32 at line 1 column 85"},
      {R"([null,null,1])", "Download settings are invalid: invalid length 3, expected struct DownloadSettings with 7 elements at line 1 column 13"},
      {R"([null,null,1,true,false,false,5,1])", "Download settings are invalid: trailing characters at line 1 column 33"},
      {R"({"maxConcurrentDownloads":1,"preallocateSpace":true} x)", "Download settings are invalid: trailing characters at line 1 column 54"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "Download settings are invalid: invalid type: sequence, expected a string at line 1 column 1"},
      {R"({"installDirectory":"/games\u0000/x","maxConcurrentDownloads":1,"preallocateSpace":true})",
       "Download settings are invalid: `installDirectory`: the path holds a NUL character, which no file or folder "
       "name can hold"},
  };
  for (const auto& c : cases) {
    write_file(settings_file(), c.contents);
    auto answer = get_download_settings(f.app);
    // An answer and an error are both strings, so one table column serves for either; the expected
    // errors begin with "Download settings are invalid", which no JSON answer does.
    std::string got = answer ? *answer : answer.error();
    EXPECT_EQ(got, c.answer_or_error) << c.contents;
  }
}

// An unknown member is ignored, but its value still has to be read through, so its depth counts.
TEST_F(DownloadSettingsTest, DeepNestingInAnUnknownMemberHitsTheRecursionLimit) {
  // The 200 brackets are closed again, so the text is well-formed and depth is what stops it. The
  // required members are absent too, but that would come to light only at the closing brace, after
  // the limit has been hit.
  std::string deep = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  write_file(settings_file(), deep);
  auto answer = get_download_settings(f.app);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("recursion limit exceeded"), std::string::npos) << answer.error();
}

// Three differs from the default of 2, so a save that lost the member would not read back as
// equal.
DownloadSettings valid() {
  DownloadSettings s;
  s.maxConcurrentDownloads = 3;
  return s;
}

// The case with two faulty members shows the order: the download count is reported, not the
// shutdown delay. The accepted cases sit on the limits themselves, 0.1 and 1000, 1 and 180, and 5,
// while the refused ones lie just outside.
TEST_F(DownloadSettingsTest, SetValidatesInOrder) {
  struct Case {
    std::function<void(DownloadSettings&)> change;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {[](auto& s) { s.maxConcurrentDownloads = 0; }, "Choose between 1 and 5 simultaneous downloads."},
      {[](auto& s) { s.maxConcurrentDownloads = 6; }, "Choose between 1 and 5 simultaneous downloads."},
      {[](auto& s) { s.maxConcurrentDownloads = 0; s.shutdownDelayMinutes = 0; }, "Choose between 1 and 5 simultaneous downloads."},
      {[](auto& s) { s.maxDownloadMbps = 0.09; }, "Download speed limit must be between 0.1 and 1000 MB/s, or unlimited."},
      {[](auto& s) { s.maxDownloadMbps = 1000.01; }, "Download speed limit must be between 0.1 and 1000 MB/s, or unlimited."},
      {[](auto& s) { s.maxDownloadMbps = std::numeric_limits<double>::infinity(); }, "Download speed limit must be between 0.1 and 1000 MB/s, or unlimited."},
      {[](auto& s) { s.maxDownloadMbps = std::nan(""); }, "Download speed limit must be between 0.1 and 1000 MB/s, or unlimited."},
      {[](auto& s) { s.shutdownDelayMinutes = 0; }, "Shutdown delay must be between 1 and 180 minutes."},
      {[](auto& s) { s.shutdownDelayMinutes = 181; }, "Shutdown delay must be between 1 and 180 minutes."},
      {[](auto& s) { s.installDirectory = ""; }, "The installation location is not a folder."},
      // Taken from the launcher's working folder, the games installed there would be lost to it.
      {[](auto& s) { s.installDirectory = "games-here"; }, kRelativeInstallDirectoryText},
      {[](auto& s) { s.installDirectory = "C:\\Games"; }, kRelativeInstallDirectoryText},
      {[](auto& s) { s.maxDownloadMbps = 0.1; }, nullptr},
      {[](auto& s) { s.maxDownloadMbps = 1000; s.shutdownDelayMinutes = 180; }, nullptr},
      {[](auto& s) { s.shutdownDelayMinutes = 1; s.maxConcurrentDownloads = 5; }, nullptr},
  };
  for (const auto& c : cases) {
    // An accepted case leaves a file behind, which would make the check below, that a refusal
    // writes nothing, fail for the wrong reason.
    std::filesystem::remove(settings_file());
    DownloadSettings s = valid();
    c.change(s);
    auto result = set_download_settings(f.app, s);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_FALSE(std::filesystem::exists(settings_file()));
      // A relative name would be created in the test's working folder; its absence shows that the
      // path is refused before any directory is made.
      EXPECT_FALSE(std::filesystem::exists("games-here"));
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, s);
      // Equality is exact, so 0.1 has to be written with enough digits to read back as the same
      // double.
      EXPECT_EQ(load_download_settings(f.app).value(), s);
    }
  }
}

TEST_F(DownloadSettingsTest, SetWritesThePrettyFormAndCreatesTheFolder) {
  DownloadSettings s = valid();
  // Two levels below the home folder, so saving has to create the parent as well as the folder
  // itself.
  s.installDirectory = (f.home / "new" / "games").string();
  s.maxDownloadMbps = 5;
  ASSERT_TRUE(set_download_settings(f.app, s));
  EXPECT_TRUE(std::filesystem::is_directory(*s.installDirectory));
  // The layout is compared byte for byte: two spaces of indent, a whole number still written as
  // 5.0, and no newline after the closing brace.
  EXPECT_EQ(read_file(settings_file()),
            "{\n  \"installDirectory\": \"" + *s.installDirectory +
                "\",\n  \"maxDownloadMbps\": 5.0,\n  \"maxConcurrentDownloads\": 3,\n  \"preallocateSpace\": true,\n"
                "  \"resourceSaverMode\": false,\n  \"shutdownAfterDownloads\": false,\n  \"shutdownDelayMinutes\": 5\n}");
}

// The relative case matters even though saving refuses such a folder, because loading does not
// check for it and install_root is then what stops it.
TEST(InstallRoot, TheSettingElseGamesInTheDataFolderAndNeverARelativeFolder) {
  DownloadSettings settings;
  EXPECT_EQ(install_root(settings, "/data").value(), Path("/data/games"));
  settings.installDirectory = "/mnt/games";
  EXPECT_EQ(install_root(settings, "/data").value(), Path("/mnt/games"));
  settings.installDirectory = "games-here";
  EXPECT_EQ(install_root(settings, "/data").error(), kRelativeInstallDirectoryText);
}

// Either root goes into the records of the games installed there: one that is not valid UTF-8
// could only be recorded as another path.
TEST(InstallRoot, ARootThatCannotBeRecordedIsRefused) {
  // The byte E9 followed by a slash or the end of the path is not valid UTF-8; the message shows
  // U+FFFD in its place, the bytes EF BF BD. It names the path up to the faulty component, not the
  // whole data folder.
  DownloadSettings settings;
  EXPECT_EQ(install_root(settings, "/home/caf\xE9/.local/share/com.ulvara.launcher").error(),
            "The folder /home/caf\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be recorded. "
            "Rename it or choose another data folder (XDG_DATA_HOME).");
  // The advice differs from the one above: a chosen folder can simply be changed, while the data
  // folder is moved through XDG_DATA_HOME.
  settings.installDirectory = "/mnt/caf\xE9";
  EXPECT_EQ(install_root(settings, "/data").error(),
            "The folder /mnt/caf\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be recorded. "
            "Rename it or choose another folder.");
  // A data folder that cannot be recorded is no matter when the games go elsewhere.
  EXPECT_EQ(install_root({.installDirectory = "/mnt/games"}, "/home/caf\xE9/data").value(), Path("/mnt/games"));
}

// The error comes from trying to create the folder, which fails with EEXIST, so the later "is not
// a folder" check is not reached.
TEST_F(DownloadSettingsTest, InstallDirectoryNamingAFile) {
  write_file(f.home / "file", "x");
  DownloadSettings s = valid();
  s.installDirectory = (f.home / "file").string();
  auto result = set_download_settings(f.app, s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not access the installation folder: File exists (os error 17)");
}

// Covers a failure at the last step of saving, when the new contents are meant to take the place
// of the old.
TEST_F(DownloadSettingsTest, FailedWriteKeepsThePreviousFile) {
  ASSERT_TRUE(set_download_settings(f.app, valid()));
  std::string before = read_file(settings_file());
  f.fs.fail(FsOp::rename, EROFS);
  DownloadSettings changed = valid();
  // Five is within the limits, so the call gets past validation and fails at the rename.
  changed.maxConcurrentDownloads = 5;
  EXPECT_EQ(set_download_settings(f.app, changed).error(), "Read-only file system (os error 30)");
  EXPECT_EQ(read_file(settings_file()), before);
}

// Covers the second way in, a value already parsed by nlohmann::json. Its objects keep their keys
// sorted, so maxConcurrentDownloads is met before shutdownDelayMinutes although the text has them
// the other way round.
TEST(DownloadSettingsArgument, ReadsParsedObjectsInKeyOrder) {
  auto four = download_settings_from_value(nlohmann::json::parse(R"([null,null,2,false])"));
  ASSERT_TRUE(four);
  // The array ends before this element, so the fallback of 5 minutes applies, as it does for
  // stored text.
  EXPECT_EQ(four->shutdownDelayMinutes, 5u);
  EXPECT_FALSE(four->resourceSaverMode);

  // Both members are faulty: the first in key order is reported, without a position.
  auto faulty = download_settings_from_value(nlohmann::json::parse(
      R"({"shutdownDelayMinutes":-1,"maxConcurrentDownloads":256,"preallocateSpace":true})"));
  ASSERT_FALSE(faulty);
  EXPECT_EQ(faulty.error().text(), "invalid value: integer `256`, expected u8");

  // One element too many is a length error here, while the same array as text is reported as
  // trailing characters.
  auto long_array = download_settings_from_value(nlohmann::json::parse(R"([null,null,2,false,false,false,5,1])"));
  EXPECT_EQ(long_array.error().text(), "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(download_settings_from_value(nlohmann::json("x")).error().text(),
            "invalid type: string \"x\", expected struct DownloadSettings");
}

// Walks through the combinations of limit and mode: neither set is unlimited, a limit below the
// cap is kept with the mode off or on, and both 50 and no limit end at the cap.
TEST(DownloadSettingsSpeed, ResourceSaverCapsAtFiveMegabytes) {
  DownloadSettings s;
  EXPECT_EQ(effective_speed_limit(s), std::nullopt);
  s.maxDownloadMbps = 2;
  EXPECT_EQ(effective_speed_limit(s), 2 * 1048576.0);
  s.resourceSaverMode = true;
  EXPECT_EQ(effective_speed_limit(s), 2 * 1048576.0);
  s.maxDownloadMbps = 50;
  EXPECT_EQ(effective_speed_limit(s), 5 * 1048576.0);
  s.maxDownloadMbps.reset();
  EXPECT_EQ(effective_speed_limit(s), 5 * 1048576.0);
}

}  // namespace
}  // namespace ulvara
