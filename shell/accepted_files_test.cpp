/*
 * Checks which lists share one kind: mixed upper and lower case, a media type beside an extension,
 * an unknown type alone or in company, and an empty list.
 */
#include "shell/accepted_files.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(AcceptedFilesName, NamesOneKnownKindElseSaysAcceptedFiles) {
  struct Case {
    std::vector<std::string> accepted;
    std::string name;
  } cases[] = {
      {{"application/zip"}, "ZIP archives"},
      {{".zip", "application/zip"}, "ZIP archives"},
      {{"Application/ZIP", "application/x-zip-compressed"}, "ZIP archives"},
      {{"application/zip", "image/png"}, "Accepted files"},
      {{"text/plain"}, "Accepted files"},
      {{}, "Accepted files"},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted_files_name(c.accepted), c.name) << ::testing::PrintToString(c.accepted);
}

}  // namespace
}  // namespace ulvara
