/*
 * Checks version ordering, the reading of manifests and the comparison of a signed comment with
 * the offer, without network or files. Most tests are tables of inputs with the expected result or
 * full error text, so a changed message must be changed here too. The running version is 0.1.26
 * throughout the manifest and signature tests.
 */
#include "shell/updater/update_manifest.h"

#include <gtest/gtest.h>

#include "shell/updater/base64.h"

namespace ulvara {
namespace {

TEST(SemanticVersion, Ordering) {
  // Each row isolates one rule. For example, 0.1.9 against 0.1.10 fails if parts are compared as
  // text, and beta.2 against beta.10 does the same for pre-release numbers.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"0.1.26", "0.1.26", 0},        {"0.1.27", "0.1.26", 1},       {"0.1.9", "0.1.10", -1},
      {"1.0.0", "0.99.99", 1},        {"v0.2.0", "0.1.26", 1},       {"0.1.27-beta.1", "0.1.27", -1},
      {"0.1.27-beta.2", "0.1.27-beta.10", -1}, {"0.1.27-alpha", "0.1.27-beta", -1},
      {"0.1.27-1", "0.1.27-alpha", -1},       {"0.1.27-beta", "0.1.27-beta.1", -1},
      {"0.1.26+build.5", "0.1.26", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which covers both branches of each comparison.
    // The test expects exactly -1, 0 or 1, which is stricter than the sign the header promises.
    EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // These cover too few or too many parts, leading zeros, letters in a number, and empty
  // identifiers. The last one matters because the version becomes part of a file name.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "../1.2.3"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// Arguments are pasted into the JSON unescaped, so they must not contain quotes or backslashes.
// The signature is expected in base64 already, as the default shows.
std::string manifest(const std::string& version, const std::string& url = "https://u.example/p",
                     const std::string& signature = base64_encode("sig")) {
  return R"({"version":")" + version + R"(","notes":"Fixes","platforms":{"linux-x86_64":{"url":")" + url +
         R"(","signature":")" + signature + R"("}}})";
}

TEST(UpdateManifest, OnlyANewerVersionIsOffered) {
  auto newer = read_update_manifest(manifest("0.1.27"), "0.1.26", "linux-x86_64");
  // Two things are asserted: that reading succeeded and that it holds an offer.
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "0.1.27");
  EXPECT_EQ((*newer)->notes, "Fixes");
  EXPECT_EQ((*newer)->url, "https://u.example/p");
  EXPECT_EQ((*newer)->signature, "sig");
  // "0.1.26-rc.1" is included because a pre-release of the running version orders before it.
  for (const char* not_newer : {"0.1.26", "0.1.25", "0.1.26-rc.1", "0.0.99"}) {
    auto offered = read_update_manifest(manifest(not_newer), "0.1.26", "linux-x86_64");
    // Not being newer is a success with an empty value, so the result and its content are checked
    // separately.
    ASSERT_TRUE(offered) << not_newer;
    EXPECT_FALSE(*offered) << not_newer;
  }
}

TEST(UpdateManifest, ASignedPackageMustNameTheOfferedNewerVersion) {
  // The refused rows fall into two groups: comments that differ from the expected text, be it by
  // version, missing prefix or one trailing space, and comments that match but name a version
  // equal to or older than the running one. 0.1.3 is older than 0.1.26 because 3 is less than 26.
  struct Case {
    const char *comment, *offered, *running, *error;  // error null: accepted
  } cases[] = {
      {"ulvara-launcher 0.1.27", "0.1.27", "0.1.26", nullptr},
      {"ulvara-launcher 0.2.0-rc.1", "0.2.0-rc.1", "0.1.26", nullptr},
      {"ulvara-launcher 0.1.20", "0.1.30", "0.1.26",
       "The update package is signed as \"ulvara-launcher 0.1.20\", not as the offered version 0.1.30. The launcher "
       "was not updated."},
      {"ulvara-launcher 0.1.31", "0.1.30", "0.1.26",
       "The update package is signed as \"ulvara-launcher 0.1.31\", not as the offered version 0.1.30. The launcher "
       "was not updated."},
      {"0.1.30", "0.1.30", "0.1.26",
       "The update package is signed as \"0.1.30\", not as the offered version 0.1.30. The launcher was not updated."},
      {"ulvara-launcher 0.1.30 ", "0.1.30", "0.1.26",
       "The update package is signed as \"ulvara-launcher 0.1.30 \", not as the offered version 0.1.30. The launcher "
       "was not updated."},
      {"timestamp:1700000000\tfile:launcher", "0.1.30", "0.1.26",
       "The update package is signed as \"timestamp:1700000000\tfile:launcher\", not as the offered version 0.1.30. "
       "The launcher was not updated."},
      {"ulvara-launcher 0.1.26", "0.1.26", "0.1.26",
       "The signed update 0.1.26 is not newer than this launcher (0.1.26). The launcher was not updated."},
      {"ulvara-launcher 0.1.3", "0.1.3", "0.1.26",
       "The signed update 0.1.3 is not newer than this launcher (0.1.26). The launcher was not updated."},
  };
  for (const auto& c : cases) {
    auto checked = check_signed_version(c.comment, c.offered, c.running);
    if (!c.error) {
      EXPECT_TRUE(checked) << c.comment << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked) << c.comment;
    EXPECT_EQ(checked.error(), c.error) << c.comment;
  }
}

// Rows that test the platform, address or signature offer 0.2.0, since a version that is not newer
// would return an empty success before those checks are reached.
TEST(UpdateManifest, BadManifestsAreClearFailures) {
  struct Case {
    std::string manifest, platform, error;
  } cases[] = {
      {"[]", "linux-x86_64", "The update manifest is not a JSON object."},
      {"{", "linux-x86_64", "The update manifest is not a JSON object."},
      {R"({"platforms":{}})", "linux-x86_64", "The update manifest has no version."},
      {manifest("soon"), "linux-x86_64", "The update manifest's version \"soon\" is not a semantic version."},
      {R"({"version":"0.2.0"})", "linux-x86_64", "The update manifest lists no platforms."},
      {manifest("0.2.0"), "linux-aarch64", "The update 0.2.0 has no package for linux-aarch64."},
      {manifest("0.2.0", "http://u.example/p"), "linux-x86_64", "The update package's address is missing or not HTTPS."},
      {manifest("0.2.0", "https://u.example/p", "%%%"), "linux-x86_64",
       "The update package's signature is not valid base64."},
  };
  for (const auto& c : cases) {
    auto read = read_update_manifest(c.manifest, "0.1.26", c.platform);
    ASSERT_FALSE(read) << c.manifest;
    EXPECT_EQ(read.error(), c.error) << c.manifest;
  }
}

}  // namespace
}  // namespace ulvara
