/*
 * Checks the naming scheme as text in, text out, without touching the disk: names are built and
 * parsed back, compared with what game identifiers allow, read in the older dotted form, and
 * refused when a part is missing or malformed.
 */
#include "records/working_folders.h"

#include <gtest/gtest.h>

#include "records/game_rules.h"

namespace ulvara {
namespace {

using Kind = WorkingFolderKind;

TEST(WorkingFolders, NamesReadBackAsWhatMadeThem) {
  // Widened before the multiplication: the product, about 1.7e21, is beyond 64 bits, so the test
  // shows that the suffix keeps all its digits.
  RunSuffix run{4312, static_cast<unsigned __int128>(1'700'000'000'123'456'789ull) * 1000};
  EXPECT_EQ(run.text(), "4312-1700000000123456789000");
  EXPECT_EQ(working_folder_name(Kind::installing, "1.2.0", &run), ".1.2.0~installing-4312-1700000000123456789000");
  EXPECT_EQ(working_folder_name(Kind::restore_temp, "1.2.0"), ".1.2.0~restore-temp");
  EXPECT_EQ(working_folder_name(Kind::restore_previous, "1.2.0"), ".1.2.0~previous");
  EXPECT_EQ(working_folder_name(Kind::backing_up, "ULVARA-Backup-a-1", &run),
            ".ULVARA-Backup-a-1~backing-up-4312-1700000000123456789000");

  for (Kind kind : {Kind::installing, Kind::install_previous, Kind::restore_temp, Kind::restore_previous,
                    Kind::registering, Kind::deleting, Kind::uninstalling, Kind::moving, Kind::moved,
                    Kind::backing_up}) {
    // The base holds a hyphen, dots and an activity's word, so parsing has to split at the last
    // marker. The run is passed for the restore's kinds too, where it is ignored.
    auto parsed = parse_working_folder_name(working_folder_name(kind, "1.0-beta.previous", &run));
    ASSERT_TRUE(parsed) << static_cast<int>(kind);
    EXPECT_EQ(parsed->kind, kind);
    EXPECT_EQ(parsed->base, "1.0-beta.previous");
    bool fixed = kind == Kind::restore_temp || kind == Kind::restore_previous;
    EXPECT_EQ(parsed->process_id, fixed ? std::nullopt : std::optional<uint32_t>(4312));
    EXPECT_FALSE(parsed->legacy);
    // A restore name carries no run, so its sibling has none to take over.
    EXPECT_EQ(sibling_name(*parsed, Kind::deleting),
              fixed ? ".1.0-beta.previous~deleting" : ".1.0-beta.previous~deleting-4312-1700000000123456789000");
  }
}

// No identifier can be a working name: every one holds a character that identifiers refuse.
TEST(WorkingFolders, NoIdentifierIsAWorkingName) {
  RunSuffix run{99999, 1};
  for (Kind kind : {Kind::installing, Kind::install_previous, Kind::restore_temp, Kind::restore_previous,
                    Kind::registering, Kind::deleting, Kind::uninstalling, Kind::moving, Kind::moved,
                    Kind::backing_up})
    EXPECT_FALSE(validate_game_identifier(working_folder_name(kind, "1.0", &run))) << static_cast<int>(kind);
}

// Names that earlier builds wrote are still read, marked as theirs, and keep their form.
TEST(WorkingFolders, EarlierNamesAreReadAsLegacy) {
  // Only the ending tells the two "previous" kinds apart: with a run it is the install's, without
  // one the restore's.
  const std::pair<const char*, Kind> cases[] = {
      {".1.0.previous", Kind::restore_previous},       {".1.0.restore-temp", Kind::restore_temp},
      {".1.0.previous-12-34", Kind::install_previous}, {".1.0.installing-12-34", Kind::installing},
      {".x.deleting-99999-1", Kind::deleting},         {".demo.uninstalling-99999-1", Kind::uninstalling},
      {".star-run.moved-5-6", Kind::moved},
  };
  for (const auto& [name, kind] : cases) {
    auto parsed = parse_working_folder_name(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_TRUE(parsed->legacy) << name;
    EXPECT_EQ(parsed->kind, kind) << name;
  }
  auto aside = parse_working_folder_name(".1.0.previous-12-34");
  EXPECT_EQ(sibling_name(*aside, Kind::installing), ".1.0.installing-12-34");
}

TEST(WorkingFolders, OtherNamesAreNotOurs) {
  // Refused here are names with no leading dot, an empty base, no run where one is needed, a run
  // that is not two numbers, a process identifier beyond 32 bits, text after a fixed word, and an
  // unknown activity.
  for (const char* name : {"1.0", ".1.0", ".previous", "..previous", "~previous", "1.0.previous", "1.0~previous",
                           ".1.0.installing", ".1.0~installing-12",
                           ".1.0.installing-12", ".1.0.installing-12-", ".1.0.installing-x-1", ".1.0.installing--1",
                           ".1.0.installing-99999999999-1", ".1.0.restore-temp2", ".1.0.unknown-1-2"})
    EXPECT_FALSE(parse_working_folder_name(name)) << name;
}

}  // namespace
}  // namespace ulvara
