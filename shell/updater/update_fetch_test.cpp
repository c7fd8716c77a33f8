/*
 * Runs the fetch against a local HTTPS server whose certificate authority is passed in each
 * request. The tests cover a complete download with its progress calls, the redirect rules, and
 * the exact wording of refusals.
 */
#include "shell/updater/update_fetch.h"

#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"
#include "tests/support/test_https_server.h"

namespace ulvara {
namespace {

struct UpdateFetchTest : ::testing::Test {
  testing::AppFixture fixture;
  testing::TestHttpsServer server{fixture.home / "tls"};

  // The default limit of 1024 bytes is what the oversized case below runs into.
  Result<std::string> fetch(const std::string& url, uint64_t max_bytes = 1024) {
    return fetch_update_file(fixture.app, {.url = url, .max_bytes = max_bytes, .test_ca_file = server.ca_file()}, {});
  }
};

TEST_F(UpdateFetchTest, TheWholeFileArrivesWithItsProgress) {
  server.serve("/latest.json", std::string(700, 'm'));
  std::optional<uint64_t> declared;
  uint64_t received = 0;
  UpdateProgressObserver observer{[&](std::optional<uint64_t> length) { declared = length; },
                                  [&](size_t chunk) { received += chunk; }, {}};
  // The limit equals the file size, which shows that a file of exactly the maximum length is
  // accepted.
  auto file = fetch_update_file(
      fixture.app, {.url = server.url("/latest.json"), .max_bytes = 700, .test_ca_file = server.ca_file()}, observer);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, std::string(700, 'm'));
  EXPECT_EQ(declared, 700u);
  EXPECT_EQ(received, 700u);
}

TEST_F(UpdateFetchTest, RedirectsAreFollowedOnlyToHttpsAndOnlyAFewTimes) {
  server.serve("/latest.json", "manifest");
  server.redirect("/moved", server.url("/latest.json"));
  server.redirect("/to-plain-http", "http://127.0.0.1:1/latest.json");
  // Together with the redirect after it, this chain needs seven hops from /loop0 to the manifest,
  // more than the five the fetch allows, although it would end at a real file.
  for (int i = 0; i < 6; ++i) server.redirect("/loop" + std::to_string(i), server.url("/loop" + std::to_string(i + 1)));
  server.redirect("/loop6", server.url("/latest.json"));

  auto moved = fetch(server.url("/moved"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "manifest");
  // Both refusals come from the HTTP client, and the message names the address first asked for,
  // not the redirect's target.
  for (const char* refused : {"/to-plain-http", "/loop0"}) {
    auto fetched = fetch(server.url(refused));
    ASSERT_FALSE(fetched) << refused;
    EXPECT_TRUE(fetched.error().starts_with("Could not reach " + server.url(refused) + ": ")) << fetched.error();
  }
}

TEST_F(UpdateFetchTest, RefusalsAreClearAndShowNoQuery) {
  server.serve("/large", std::string(2000, 'x'));
  struct Case {
    std::string url, error;
  } cases[] = {
      {"http://127.0.0.1:1/latest.json", "Only HTTPS addresses are allowed: http://127.0.0.1:1/latest.json"},
      {server.url("/large"), "The answer from " + server.url("/large") + " is larger than 1024 bytes."},
      {server.url("/gone?signature=secret"), server.url("/gone") + " answered with HTTP status 404."},
  };
  // The first case is refused before any request is made. The last one shows that the query is
  // missing from the message even though it was part of the request.
  for (const auto& c : cases) {
    auto fetched = fetch(c.url);
    ASSERT_FALSE(fetched) << c.url;
    EXPECT_EQ(fetched.error(), c.error);
  }
}

}  // namespace
}  // namespace ulvara
