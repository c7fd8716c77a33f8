/*
 * Checks placeholder filling and the extension of a policy for one page. Results are compared as
 * policy text, so the order of directives and sources is tested along with their content.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(ContentPolicy, PlaceholdersTakeTheServiceAddresses) {
  ContentPolicy templ{{"default-src", {"'self'"}}, {"connect-src", {"{accountServiceUrl}", "{updateServiceUrl}"}}};
  auto filled = fill_policy_placeholders(templ, {{"accountServiceUrl", "http://127.0.0.1:9"},
                                                 {"updateServiceUrl", "https://u.example"}});
  ASSERT_TRUE(filled);
  EXPECT_EQ(policy_text(*filled), "default-src 'self'; connect-src http://127.0.0.1:9 https://u.example");
  // The failure quotes the source with its braces, as it stands in the policy.
  EXPECT_EQ(fill_policy_placeholders({{"connect-src", {"{other}"}}}, {}).error(), "Unknown policy placeholder {other}");
}

// The cases cover nothing to add, an existing directive without 'self', directives that must be
// created, and one that already has 'self' and must not gain a second.
TEST(ContentPolicy, ServedPolicyAddsOnlyWhatItHas) {
  struct Case {
    ContentPolicy configured;
    std::vector<std::string> nonces, scripts;
    std::string expected;
  } cases[] = {
      {{{"default-src", {"'self'"}}}, {}, {}, "default-src 'self'"},
      {{{"style-src", {"'unsafe-inline'"}}}, {"'nonce-1'"}, {}, "style-src 'self' 'unsafe-inline' 'nonce-1'"},
      {{{"default-src", {"'self'"}}}, {"'nonce-1'"}, {"'sha256-x'"},
       "default-src 'self'; style-src 'self' 'nonce-1'; script-src 'self' 'sha256-x'"},
      {{{"script-src", {"'self'"}}}, {}, {"'sha256-x'"}, "script-src 'self' 'sha256-x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_text(served_policy(c.configured, c.nonces, c.scripts)), c.expected);
}

}  // namespace
}  // namespace ulvara
