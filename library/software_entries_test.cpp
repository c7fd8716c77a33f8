/*
 * Runs the software commands on a library.json in the fixture's data folder, with program starts
 * recorded instead of carried out. Most tests put a list in place through store() or add(), call a
 * command and compare its answer, then read the list or the file's bytes again to see what was
 * really saved. Refusals are checked for their exact message and for leaving the file untouched.
 * Two tests need no disk at all: the comparison of paths and the making of ids.
 */
#include "library/software_entries.h"

#include <gtest/gtest.h>

#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/result_matchers.h"
#include "tests/support/recording_processes.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::FailsWith;
using testing::FsOp;
using testing::read_file;
using testing::RecordingProcesses;
using testing::write_file;

// The application holds a pointer to the processes member, so the fixture has to stay where it was
// built; a copy would still point to the original's recorder.
struct SoftwareFixture : AppFixture {
  RecordingProcesses processes;
  SoftwareFixture() { app.processes = &processes; }

  Path library_file() const { return data() / "library.json"; }
  // An existing program file under the fixture's home.
  std::string program(std::string_view relative) {
    // Two bytes are enough for a file that exists and is started directly. They do not make a full
    // Windows program, which would need the runner.
    Path path = home / std::string(relative);
    write_file(path, "MZ");
    return path.string();
  }
  Result<std::vector<SoftwareEntry>> add(std::string name, std::string path, std::string version = "1.0",
                                         std::string image_url = "") {
    // Texts not named here stay empty.
    return add_software(app, {.name = name, .version = version, .imageUrl = image_url}, path);
  }
  void store(const std::vector<SoftwareEntry>& entries) { ASSERT_TRUE(save_software_entries(app, entries)); }
};

// Version "1" and four empty texts, so tests only state what they compare: the id, the name and
// the path.
SoftwareEntry entry(std::string id, std::string name, std::string path) {
  return {std::move(id), std::move(name), "1", std::move(path), "", "", "", ""};
}

TEST(SoftwareEntries, WithoutALibraryFileTheListIsEmptyAndNoIdIsFound) {
  SoftwareFixture f;
  EXPECT_EQ(get_software(f.app), Result<std::vector<SoftwareEntry>>(std::vector<SoftwareEntry>{}));
  EXPECT_THAT(remove_software(f.app, "1"), FailsWith("Application not found in the library."));
  EXPECT_THAT(update_software(f.app, "1", {.name = "x"}), FailsWith("Application not found in the library."));
  EXPECT_THAT(launch_software(f.app, "1"), FailsWith("Application not found in the library."));
  // Neither reading a missing list nor a refused command may create the file.
  EXPECT_FALSE(std::filesystem::exists(f.library_file()));
}

TEST(SoftwareEntries, AddStoresTrimmedTextsAtTheEnd) {
  SoftwareFixture f;
  std::string first = f.program("apps/first.exe");
  // The extension in capitals has to be accepted, and the path is stored with its case as given.
  std::string second = f.program("apps/Second.EXE");
  ASSERT_TRUE(f.add("First", first));
  auto before = std::chrono::system_clock::now();
  // C2 A0 is a no-break space, which trimming ASCII blanks would leave behind. The path is padded
  // as well, since it is trimmed like the texts. The image address is stored without a check of
  // its scheme.
  auto added = add_software(f.app,
                            {.name = "\t Second App \xC2\xA0", .version = "  ", .accessEmail = " me@example.com ",
                             .price = " 9.99 ", .description = "\n About ", .imageUrl = " http://not-checked "},
                            "  " + second + "\n");
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ((*added)[0].name, "First");
  const SoftwareEntry& e = (*added)[1];
  EXPECT_EQ(e.name, "Second App");
  EXPECT_EQ(e.version, "Not specified");
  EXPECT_EQ(e.executablePath, second);
  EXPECT_EQ(e.accessEmail, "me@example.com");
  EXPECT_EQ(e.price, "9.99");
  EXPECT_EQ(e.description, "About");
  EXPECT_EQ(e.imageUrl, "http://not-checked");
  // Cuts the two clock readings to whole milliseconds, as the id is. Uncut, a reading taken before
  // the call could be later than the id by a fraction of a millisecond.
  auto ms = [](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); };
  EXPECT_GE(std::stoll(e.id), ms(before));
  EXPECT_LE(std::stoll(e.id), ms(after));
  // Reads the list from the file again: what the command answered must be what it stored.
  EXPECT_EQ(get_software(f.app), added);
}

TEST(SoftwareEntries, AddRefusals) {
  SoftwareFixture f;
  std::string listed = f.program("apps/Tool.exe");
  f.store({entry("1", "Tool", listed)});
  // An existing program that is not in the list, so the first cases can only be refused for their
  // name.
  std::string unlisted = f.program("apps/other.exe");
  std::filesystem::create_directories(f.home / "apps/folder.exe");
  std::filesystem::create_symlink(listed, f.home / "apps/link.exe");
  // A link whose target is never created; it has to be reported like a missing file.
  std::filesystem::create_symlink(f.home / "apps/missing.exe", f.home / "apps/dangling.exe");
  // Paths made with f.program() exist, so those cases get past the file check and reach the
  // extension or duplicate check. APPS/tool.EXE and apps/Tool.exe are equal once A-Z are folded.
  struct Case {
    std::string name, path, message;
  } cases[] = {
      {"", unlisted, "Enter an application name and its .exe path."},
      {" \t", unlisted, "Enter an application name and its .exe path."},
      {"App", "  ", "Enter an application name and its .exe path."},
      {"App", (f.home / "apps/missing.exe").string(), "That file could not be found. Check the path and try again."},
      {"App", (f.home / "apps/folder.exe").string(), "That file could not be found. Check the path and try again."},
      {"App", (f.home / "apps/dangling.exe").string(), "That file could not be found. Check the path and try again."},
      {"App", f.program("apps/readme.txt"), "For this Windows build, select an .exe application."},
      {"App", f.program("apps/tool.exe.bak"), "For this Windows build, select an .exe application."},
      {"App", f.program("apps/tool.exee"), "For this Windows build, select an .exe application."},
      {"App", f.program("apps/.exe"), "For this Windows build, select an .exe application."},
      {"App", f.program("apps/noextension"), "For this Windows build, select an .exe application."},
      // Only ASCII letter case is ignored when looking for the same path.
      {"App", listed, "That application is already in your library."},
      {"App", f.program("APPS/tool.EXE"), "That application is already in your library."},
  };
  // Read after the table is built and compared after every case, so a refusal that still saved
  // would be caught at the case that did it.
  std::string stored = read_file(f.library_file());
  for (const auto& c : cases) {
    EXPECT_THAT(f.add(c.name, c.path), FailsWith(c.message)) << c.name << " " << c.path;
    EXPECT_EQ(read_file(f.library_file()), stored) << c.path;
  }
  // A link to a file is followed; the link's own path is what is stored.
  auto linked = f.add("Linked", (f.home / "apps/link.exe").string());
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->back().executablePath, (f.home / "apps/link.exe").string());
}

TEST(SoftwareEntries, DuplicatesAreFoundByAsciiCaseOnly) {
  // C3 89 is a capital E with an acute accent and C3 A9 the small one. They differ in a byte that
  // is not an ASCII letter, so they count as different paths.
  std::vector<SoftwareEntry> entries = {entry("1", "A", "/Games/Tool\xC3\x89/Run.exe")};
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"/Games/Tool\xC3\x89/Run.exe", true},
      {"/gAMES/tOOL\xC3\x89/rUN.EXE", true},
      {"/Games/Tool\xC3\xA9/Run.exe", false},  // a non-ASCII letter's case counts
      {"/Games//Tool\xC3\x89/Run.exe", false},  // separators are compared as written
      {"/Games/./Tool\xC3\x89/Run.exe", false},
      {"\\Games\\Tool\xC3\x89\\Run.exe", false},
      {"/Games/Tool\xC3\x89/Run.exe ", false},
      {"/Games/Tool\xC3\x89/Run.ex", false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_software_by_path(entries, c.path), c.found) << c.path;
}

TEST(SoftwareEntries, PathsThatDifferBeyondAsciiCaseAreAdded) {
  SoftwareFixture f;
  std::string listed = f.program("apps/run.exe");
  ASSERT_TRUE(f.add("A", listed));
  // Both spellings lead to the file already listed, but their text differs by "./" or "/", so each
  // is added with its path as written.
  for (std::string other : {(f.home / "apps/./run.exe").string(), (f.home / "apps//run.exe").string()}) {
    auto added = f.add("B", other);
    ASSERT_TRUE(added) << other << ": " << added.error();
    EXPECT_EQ(added->back().executablePath, other);
  }
}

TEST(SoftwareEntries, UpdateChangesTextsInPlaceAndKeepsIdAndPath) {
  SoftwareFixture f;
  // No files exist at these paths: an update does not look at the executable.
  f.store({entry("7", "Seven", "/x/seven.exe"), entry("8", "Eight", "/x/eight.exe")});
  auto updated = update_software(f.app, "7",
                                 {.name = " New ", .version = "  ", .accessEmail = " a@b ", .price = " 1 ",
                                  .description = " d ", .imageUrl = "https://img.example/a.png  "});
  ASSERT_TRUE(updated) << updated.error();
  // The blank version becomes empty text, not the "Not specified" that adding would store. Id and
  // path are those stored before.
  SoftwareEntry expected{"7", "New", "", "/x/seven.exe", "a@b", "1", "d", "https://img.example/a.png"};
  EXPECT_EQ(*updated, (std::vector<SoftwareEntry>{expected, entry("8", "Eight", "/x/eight.exe")}));
  EXPECT_EQ(get_software(f.app), updated);
}

TEST(SoftwareEntries, UpdateRefusals) {
  SoftwareFixture f;
  f.store({entry("7", "Seven", "/x/seven.exe")});
  std::string stored = read_file(f.library_file());
  // Each case passes the checks that come before its own, so the message shows which check refused
  // it. The first has an empty name too and still reports the id.
  struct Case {
    std::string id, name, image_url, message;
  } cases[] = {
      {"8", "", "", "Application not found in the library."},  // the id is looked up first
      {" 7", "Name", "", "Application not found in the library."},  // the id is not trimmed
      {"7", " \n", "", "Application name cannot be empty."},
      {"7", "Name", "http://img.example/a.png", "Image URL must use HTTPS."},
      {"7", "Name", "picture", "Image URL must use HTTPS."},
      {"7", "Name", " https://img.example/a.png", "Image URL must use HTTPS."},
      {"7", "Name", "HTTPS://img.example/a.png", "Image URL must use HTTPS."},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(update_software(f.app, c.id, {.name = c.name, .imageUrl = c.image_url}), FailsWith(c.message)) << c.image_url;
    EXPECT_EQ(read_file(f.library_file()), stored);
  }
  // An image address of blanks counts as none, so it is accepted although it lacks the prefix.
  EXPECT_TRUE(update_software(f.app, "7", {.name = "Name", .imageUrl = " \t "}));
}

TEST(SoftwareEntries, AnAddressAcceptedWhenAddingIsRefusedWhenUpdating) {
  SoftwareFixture f;
  // The http address is stored here without complaint. Sending the same entry back unchanged
  // through an update is then refused, because only the update checks the scheme.
  auto added = f.add("App", f.program("app.exe"), "1", "http://img.example/a.png");
  ASSERT_TRUE(added) << added.error();
  const SoftwareEntry& e = added->back();
  EXPECT_THAT(update_software(f.app, e.id, {.name = e.name, .version = e.version, .imageUrl = e.imageUrl}),
            FailsWith("Image URL must use HTTPS."));
}

TEST(SoftwareEntries, EntriesSharingAnIdUpdateAndLaunchTheFirstAndAreRemovedTogether) {
  SoftwareFixture f;
  std::string first = f.program("first.exe");
  std::string second = f.program("second.exe");
  // The two entries with id 5 stand on either side of another, so the test sees both which one is
  // picked and that the one between them survives the removal.
  f.store({entry("5", "First", first), entry("6", "Other", "/x/o.exe"), entry("5", "Second", second)});
  auto updated = update_software(f.app, "5", {.name = "Renamed"});
  ASSERT_TRUE(updated);
  EXPECT_EQ((*updated)[0].name, "Renamed");
  EXPECT_EQ((*updated)[2].name, "Second");
  ASSERT_TRUE(launch_software(f.app, "5"));
  ASSERT_EQ(f.processes.starts.size(), 1u);
  // The update renamed the first entry but kept its path, so the start still has to show the first
  // program.
  EXPECT_EQ(f.processes.starts[0].program, first);
  auto removed = remove_software(f.app, "5");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (std::vector<SoftwareEntry>{entry("6", "Other", "/x/o.exe")}));
  EXPECT_EQ(get_software(f.app), removed);
}

TEST(SoftwareEntries, LaunchStartsTheSavedFileWithoutAWorkingFolderOfItsOwn) {
  SoftwareFixture f;
  std::string program = f.program("tools/tool.exe");
  // Stored directly, because add() would refuse both: gone.exe is never created, and folder.exe
  // becomes a folder on the next line.
  f.store({entry("1", "Tool", program), entry("2", "Gone", (f.home / "gone.exe").string()),
           entry("3", "Folder", (f.home / "folder.exe").string())});
  std::filesystem::create_directories(f.home / "folder.exe");
  ASSERT_TRUE(launch_software(f.app, "1"));
  ASSERT_EQ(f.processes.starts.size(), 1u);
  EXPECT_EQ(f.processes.starts[0].program, program);
  EXPECT_TRUE(f.processes.starts[0].arguments.empty());
  // No working folder is requested, so the program is not moved to the folder it lies in.
  EXPECT_EQ(f.processes.starts[0].working_folder, std::nullopt);

  EXPECT_THAT(launch_software(f.app, "2"), FailsWith("The executable is no longer at its saved location."));
  EXPECT_THAT(launch_software(f.app, "3"), FailsWith("The executable is no longer at its saved location."));
  // Makes the recorder answer with an error instead of a successful start, to see how its text is
  // worked into the message.
  f.processes.start_error = EACCES;
  EXPECT_THAT(launch_software(f.app, "1"), FailsWith("Could not start the application: Permission denied (os error 13)"));
}

TEST(SoftwareEntries, WindowsProgramsStartThroughTheRunner) {
  SoftwareFixture f;
  Path program = f.home / "apps" / "tool.exe";
  // The smallest image that passes as a Windows program: "MZ" at the start, and at 0x3C the offset
  // 0x80, where the PE signature stands. The signature is built with an explicit length because
  // its two zero bytes would otherwise end the text.
  std::string image(0x100, '\0');
  image[0] = 'M', image[1] = 'Z', image[0x3C] = static_cast<char>(0x80);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  write_file(program, image);
  write_file(f.home / "runner", "#!/bin/sh\n");
  f.app.windows_runner = f.home / "runner";
  f.store({entry("1", "Tool", program.string())});
  ASSERT_TRUE(launch_software(f.app, "1"));
  ASSERT_EQ(f.processes.starts.size(), 1u);
  EXPECT_EQ(f.processes.starts[0].program, f.home / "runner");
  // The runner becomes the program that is started, and the saved path its only argument.
  EXPECT_EQ(f.processes.starts[0].arguments, std::vector<std::string>{program.string()});
  EXPECT_EQ(f.processes.starts[0].working_folder, std::nullopt);

  // An empty path stands for no runner being set up. The same file is then refused, not started
  // directly.
  f.app.windows_runner = Path();
  EXPECT_THAT(launch_software(f.app, "1"),
            FailsWith("Could not start the application: it is a Windows program and no Windows runner is set up "
                 "(install Wine)"));
}

TEST(SoftwareEntries, RelativePathsCountFromTheCurrentFolder) {
  SoftwareFixture f;
  // The current folder belongs to the whole process and would carry over into other tests, so it
  // is remembered here and set back below.
  Path previous = std::filesystem::current_path();
  std::filesystem::current_path(f.home.path());
  write_file(f.home / "apps" / "tool.exe", "#!/bin/sh\n");
  auto added = f.add("Tool", "apps/tool.exe");
  // Launches only if adding worked and otherwise carries that error on. Nothing asserts before the
  // folder is restored, because a failed ASSERT returns at once and would skip that.
  auto launched = added ? launch_software(f.app, added->back().id) : Status(fail(added.error()));
  std::filesystem::current_path(previous);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(added->back().executablePath, "apps/tool.exe");
  ASSERT_EQ(f.processes.starts.size(), 1u);
  // The entry keeps its relative path, but the start gets the absolute one. It is compared with
  // the canonical path because the home folder may itself be reached through a link.
  EXPECT_EQ(f.processes.starts[0].program, std::filesystem::canonical(f.home / "apps" / "tool.exe"));
  EXPECT_EQ(f.processes.starts[0].working_folder, std::nullopt);
  // From another current folder the same entry is no longer found.
  EXPECT_THAT(launch_software(f.app, added->back().id), FailsWith("The executable is no longer at its saved location."));
}

TEST(SoftwareEntries, StoreFailuresEndTheCommandAndKeepTheFile) {
  SoftwareFixture f;
  std::string program = f.program("app.exe");
  f.store({entry("1", "One", "/x/one.exe")});
  std::string stored = read_file(f.library_file());
  // The list is written to library.json.tmp and renamed into place. Failing the rename affects all
  // three changing commands, and the old file has to keep its bytes each time.
  f.fs.fail(FsOp::rename, ENOSPC, [](const Path& p) { return p.filename() == "library.json.tmp"; });
  const std::string full_disk = "No space left on device (os error 28)";
  EXPECT_THAT(f.add("App", program), FailsWith(full_disk));
  EXPECT_THAT(update_software(f.app, "1", {.name = "Two"}), FailsWith(full_disk));
  EXPECT_THAT(remove_software(f.app, "1"), FailsWith(full_disk));
  EXPECT_EQ(read_file(f.library_file()), stored);

  f.fs.clear();
  // Valid JSON of the wrong kind, an object where a list belongs, so loading fails on the content
  // and not on the syntax.
  write_file(f.library_file(), "{\"not\": \"a list\"}");
  auto invalid = get_software(f.app);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Library data is invalid: ")) << invalid.error();
  // Each command must pass on the very error that get_software gave. Taking unreadable data for an
  // empty list would let the next save overwrite it.
  for (auto result : {f.add("App", program), update_software(f.app, "1", {.name = "x"}), remove_software(f.app, "1")})
    EXPECT_EQ(result, invalid);
  EXPECT_THAT(launch_software(f.app, "1"), FailsWith(invalid.error()));
  EXPECT_EQ(read_file(f.library_file()), "{\"not\": \"a list\"}");
}

TEST(SoftwareEntries, IdIsWholeMillisecondsSince1970) {
  using namespace std::chrono;
  system_clock::time_point epoch{};
  EXPECT_EQ(software_id_at(epoch), Result<std::string>("0"));
  // 1,999,999 nanoseconds are just short of two milliseconds and give 1: the rest is cut off, not
  // rounded.
  EXPECT_EQ(software_id_at(epoch + nanoseconds(1'999'999)), Result<std::string>("1"));
  // 1,700,000,000 seconds are 1,700,000,000,000 milliseconds, and 123,999,999 nanoseconds add 123
  // more.
  EXPECT_EQ(software_id_at(epoch + seconds(1'700'000'000) + nanoseconds(123'999'999)),
            Result<std::string>("1700000000123"));
  // The smallest step before 1970. Cutting it to milliseconds would give 0, so the sign has to be
  // checked on the uncut time.
  EXPECT_THAT(software_id_at(epoch - nanoseconds(1)), FailsWith("second time provided was later than self"));
}

}  // namespace
}  // namespace ulvara
