/*
 * Runs chooser_answer over a table of choices, from none to several, and compares the whole
 * answer. The refusals also check which part of a path is named and how its bad bytes are shown.
 */
#include "shell/chosen_paths.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

CommandAnswer ok(std::string json) { return CommandAnswer(std::move(json)); }
CommandAnswer refused(std::string text) { return std::unexpected(std::move(text)); }

using Chosen = std::optional<std::vector<std::string>>;

// A refusal names the path only up to the first part with a bad name, and its wording follows that
// part. For a file under a Latin-1 folder it speaks of the folder and advises choosing another
// folder, although a file was asked for.
TEST(ChooserAnswer, PathsAnsweredAsTextANameThatIsNotUtf8Refused) {
  // Both flags default to false, so "file" asks for one file and "files" for several.
  const ChooserKind folder{.directory = true}, file{}, files{.multiple = true};
  struct Case {
    const char* what;
    // Unset means closed without a choice, an empty list means accepted with nothing in it; for a
    // single folder both give null.
    Chosen chosen;
    ChooserKind kind;
    // Each bad byte is shown as one U+FFFD (EF BF BD): the surrogate ED A0 80 gives three of them,
    // the overlong C0 AF two.
    CommandAnswer answer;
  } cases[] = {
      {"closed without a choice", std::nullopt, folder, ok("null")},
      {"accepted with nothing chosen", Chosen(std::vector<std::string>{}), folder, ok("null")},
      {"a folder", Chosen({"/home/player/Games"}), folder, ok(R"("/home/player/Games")")},
      {"a name in UTF-8", Chosen({"/home/caf\xC3\xA9/\"Spiele\""}), folder, ok("\"/home/caf\xC3\xA9/\\\"Spiele\\\"\"")},
      {"several files", Chosen({"/a/x.exe", "/a/y.exe"}), files, ok(R"(["/a/x.exe","/a/y.exe"])")},
      {"one of several for a single choice", Chosen({"/a/x.exe", "/a/y.exe"}), file, ok(R"("/a/x.exe")")},
      {"a Latin-1 folder", Chosen({"/home/caf\xE9"}), folder,
       refused("The folder /home/caf\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be recorded. "
               "Rename it or choose another folder.")},
      {"a Latin-1 folder above the chosen one", Chosen({"/media/caf\xE9/Games"}), folder,
       refused("The folder /media/caf\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be recorded. "
               "Rename it or choose another folder.")},
      {"a file named in Latin-1", Chosen({"/old/star/\xE9toile.exe"}), file,
       refused("The file /old/star/\xEF\xBF\xBDtoile.exe has a name that is not valid UTF-8 and cannot be recorded. "
               "Rename it or choose another file.")},
      {"a file under a folder named in Latin-1", Chosen({"/old/\xE9t\xE9/star.exe"}), file,
       refused("The folder /old/\xEF\xBF\xBDt\xEF\xBF\xBD has a name that is not valid UTF-8 and cannot be recorded. "
               "Rename it or choose another folder.")},
      // Encoded surrogates and overlong forms are not UTF-8 either.
      {"an encoded surrogate", Chosen({"/x/\xED\xA0\x80"}), folder,
       refused("The folder /x/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD has a name that is not valid UTF-8 and "
               "cannot be recorded. Rename it or choose another folder.")},
      {"one bad path among several refuses the choice", Chosen({"/a/x.exe", "/a/\xC0\xAF.exe"}), files,
       refused("The file /a/\xEF\xBF\xBD\xEF\xBF\xBD.exe has a name that is not valid UTF-8 and cannot be recorded. "
               "Rename it or choose another file.")},
  };
  for (const Case& c : cases) EXPECT_EQ(chooser_answer(c.chosen, c.kind), c.answer) << c.what;
}

}  // namespace
}  // namespace ulvara
