#include "records/download_file_names.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

using Kind = DownloadFileKind;

TEST(DownloadFileNames, NamesReadBackAsTheirGameAndVersion) {
  for (Kind kind : kDownloadFileKinds) {
    for (auto [slug, version] : {std::pair{"star", "1.0.0"}, {"star-run", "1.0.0"}, {"star-run", "1.0.0-beta.2"},
                                 {"red_canyon.rally", "10"}}) {
      auto parsed = parse_download_file_name(download_file_name(kind, slug, version));
      ASSERT_TRUE(parsed) << slug << " " << version;
      EXPECT_EQ(parsed->kind, kind);
      EXPECT_EQ(parsed->slug, slug);
      EXPECT_EQ(parsed->version, version);
    }
  }
  EXPECT_EQ(download_file_name(Kind::part, "star-run", "1.2.0"), "star-run-1.2.0.zip.part");
  EXPECT_EQ(download_file_name(Kind::progress, "star-run", "1.2.0"), "star-run-1.2.0.progress");
  EXPECT_EQ(download_file_name(Kind::progress_temporary, "star-run", "1.2.0"), "star-run-1.2.0.progress.tmp");
}

TEST(DownloadFileNames, ANameTwoGamesCouldOwnOrNoGameCanOwnTellsNone) {
  for (const char* name : {
           "portal-2-1.0.zip.part",   // portal-2 at 1.0, or portal at 2-1.0
           "a-1-2.progress",          // a at 1-2, or a-1 at 2
           "a-2024-05-01.zip.part",   // a at 2024-05-01, or a-2024 at 05-01
           "star-run-v2.zip.part",    // no version begins with a digit
           "star-run.zip.part",       // no version at all
           "-1.0.zip.part",           // no slug
           "star-run-1.0.zip",        // not one of the download's files
           "star-run-1.0.part",
           "star-run-1.0.progress.old",
           "star run-1.0.zip.part",   // not an identifier
           ".zip.part",
           "",
       })
    EXPECT_FALSE(parse_download_file_name(name)) << name;
}

}  // namespace
}  // namespace ulvara
