/*
 * Feeds paths with valid and invalid byte sequences to check_recordable_path, one table row per
 * case, and compares the whole refusal text, so a change in the noun, the named place or the
 * advice shows up here.
 */
#include "records/recordable_path.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(RecordablePath, APathThatIsNotUtf8IsRefusedNamingTheNameAtFault) {
  struct Case {
    std::string name;
    std::string path;
    RecordedPath what;
    std::string message;  // empty: accepted
  };
  // \xE9 opens a three-byte sequence that the following ASCII character breaks. ED A0 80 has the
  // shape of a complete sequence but encodes U+D800, which UTF-8 forbids, so checking lead and
  // continuation bytes alone would let it pass.
  const std::string invalid = "\xE9";         // Latin-1 é
  const std::string cut = "\xC3";             // a sequence cut short
  const std::string surrogate = "\xED\xA0\x80";  // an encoded surrogate half
  const std::string shown = "\xEF\xBF\xBD";    // U+FFFD
  // Noun and advice depend on where the fault lies as well as on `what`: RecordedPath::file gives
  // "file" for /w/Game\xE9.exe but "folder" for /w/caf\xE9/Game.exe. With two faults the walk
  // stops at the first, so b is not in the text at all. The package path is relative and is shown
  // without a root.
  const Case cases[] = {
      {"valid UTF-8, accents and all", "/home/zo\xC3\xAB/caf\xC3\xA9/Games", RecordedPath::folder, ""},
      {"the folder's own name", "/w/caf" + invalid, RecordedPath::folder,
       "The folder /w/caf" + shown + " has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another folder."},
      {"a folder above it", "/w/caf" + invalid + "/Games/star", RecordedPath::folder,
       "The folder /w/caf" + shown + " has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another folder."},
      {"the first of two", "/w/a" + cut + "/b" + surrogate, RecordedPath::folder,
       "The folder /w/a" + shown + " has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another folder."},
      {"a chosen file", "/w/Game" + invalid + ".exe", RecordedPath::file,
       "The file /w/Game" + shown + ".exe has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another file."},
      {"the folder of a chosen file", "/w/caf" + invalid + "/Game.exe", RecordedPath::file,
       "The folder /w/caf" + shown + " has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another folder."},
      {"the data folder", "/w/caf" + invalid + "/com.ulvara.launcher", RecordedPath::data_folder,
       "The folder /w/caf" + shown + " has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it or choose another data folder (XDG_DATA_HOME)."},
      {"a file found in a game's folder", "/g/star/1.0/bin/Star" + invalid + ".exe", RecordedPath::game_file,
       "The file /g/star/1.0/bin/Star" + shown + ".exe has a name that is not valid UTF-8 and cannot be recorded. "
       "Rename it."},
      {"a file of a package", "bin/Star" + invalid + ".exe", RecordedPath::package_file,
       "The file bin/Star" + shown + ".exe has a name that is not valid UTF-8 and cannot be recorded. "
       "The package cannot be installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_recordable_path(Path(c.path), c.what);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // Asserted because error() is read next; a path wrongly accepted ends the test here, and the
      // trace names its row.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace ulvara
