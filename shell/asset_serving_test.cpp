/*
 * Runs requests against a small compressed table and checks which file answers, with which type,
 * body and policy, then compares the table built into the program with its own script hashes. The
 * tests that serve requests create a fixture, wrap its files in an AssetProvider and call
 * serve_app_request; damage to the page is done before the provider is built. A fixed nonce source
 * allows exact policy texts, while the freshness test uses the default random one.
 */
#include "shell/asset_serving.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "shell/updater/base64.h"

namespace ulvara {
namespace {

// The size variable goes in as the buffer's capacity and comes back as the number of bytes
// written, so the final resize cuts the unused tail.
std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Builds a hash source as a content security policy writes it: the base64 of the 32-byte digest
// behind "sha256-", with single quotes as part of the text.
std::string sha256_source(std::string_view data) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
}

// The address in the meta element differs from the one in the fixture's settings, so a test can
// see that serving replaced it.
constexpr std::string_view kPage =
    "<!doctype html><meta name=\"ulvara-account-service\" content=\"https://account.ulvara.example\">"
    "<style nonce=\"__NONCE__\">b{}</style><script type=module src=/assets/app.js></script>";
constexpr std::string_view kScript = "console.log('app');";

// A small table like the generated one: a page, a script, a style sheet, a page in a folder,
// a page by name without its extension, and a file whose stream is damaged.
struct ServingFixture {
  std::vector<std::string> stored;
  EmbeddedUiFiles files;
  ServingSettings settings;

  ServingFixture() {
    add("/index.html", brotli(kPage));
    add("/assets/app.js", brotli(kScript));
    add("/assets/app.css", brotli("b{color:red}"));
    add("/guide/index.html", brotli("<p>guide</p>"));
    add("/about.html", brotli("<p>about</p>"));
    // Five bytes are only the start of the stream, so it cannot unpack and the entry is listed
    // without being loadable.
    add("/assets/broken.js", brotli(kScript).substr(0, 5));
    files.global_script_sources = {sha256_source(kScript)};
    files.html_sources = {{"/index.html", {}}};
    files.style_nonce_placeholder = "__NONCE__";
    // There is no script-src here; the one the tests expect is added during serving, from 'self'
    // and the script hashes.
    settings.policy = {{"default-src", {"'self'"}},
                       {"style-src", {"'self'", "'unsafe-inline'"}},
                       {"font-src", {"'self'"}},
                       {"img-src", {"'self'", "asset:", "data:", "https:"}},
                       {"connect-src", {"http://127.0.0.1:8787", "https://updates.ulvara.example"}}};
    settings.account_service_url = "http://127.0.0.1:8787";
  }
  // Remakes the whole list on each call: growing vectors move their strings, and this way no entry
  // can be left referring to an old place.
  void add(std::string path, std::string bytes) {
    stored.push_back(std::move(bytes));
    paths.push_back(std::move(path));
    files.files.clear();
    for (size_t i = 0; i < stored.size(); ++i) files.files.push_back({paths[i], stored[i]});
  }
  // Stands below the constructor yet exists when its body runs, since members are initialised
  // first.
  std::vector<std::string> paths;
};

Result<std::string> fixed_nonce() { return std::string("n0nce"); }

// The rows follow the candidates: "/about" misses as it stands and is found as "/about.html",
// while "/assets/missing.css" misses three keys and gets the page. "/bad%zzescape" does not decode
// and is treated like an empty path. The ".." row stays a key that the table lacks.
TEST(AssetServing, RequestPathsFindTheirFileOrFallBackToThePage) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  struct Case {
    std::string request;
    std::string answered_by;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/library", "/index.html"},
      {"/library/", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets//app.js", "/assets/app.js"},
      {"/assets/./app.js", "/assets/app.js"},
      {"/assets%2Fapp.js", "/assets/app.js"},
      {"/assets/app%2ejs", "/assets/app.js"},
      {"/assets/missing.css", "/index.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/about", "/about.html"},
      {"/assets/broken.js", "/index.html"},  // a stream that does not unpack counts as absent
      {"/bad%zzescape", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = serve_app_request(assets, fixture.settings, c.request, fixed_nonce);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.answered_by) << c.request;
    // Each answer in the rows is a page or a script, so a policy is expected every time; the style
    // sheet without one is checked further down.
    bool has_policy = c.answered_by.ends_with(".html") || c.answered_by.ends_with(".js");
    EXPECT_EQ(served->content_security_policy.has_value(), has_policy) << c.request;
  }
}

TEST(AssetServing, ContentTypesFollowTheFileKind) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  EXPECT_EQ(serve_app_request(assets, fixture.settings, "/", fixed_nonce)->content_type, "text/html");
  EXPECT_EQ(serve_app_request(assets, fixture.settings, "/assets/app.js", fixed_nonce)->content_type, "text/javascript");
  EXPECT_EQ(serve_app_request(assets, fixture.settings, "/assets/app.css", fixed_nonce)->content_type, "text/css");
  EXPECT_EQ(content_type_for("/assets/fonts/a.woff2"), "font/woff2");
}

TEST(AssetServing, WithoutAnyPageTheRequestFailsAsNotFound) {
  ServingFixture fixture;
  // Entry 0 is the page, the first one added. With it damaged, "/library" runs out of candidates,
  // while the script still loads under its own key.
  fixture.stored[0] = "not brotli";
  fixture.files.files[0].stored = fixture.stored[0];
  AssetProvider assets(fixture.files);
  auto served = serve_app_request(assets, fixture.settings, "/library", fixed_nonce);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "Not found: /library");
  EXPECT_TRUE(serve_app_request(assets, fixture.settings, "/assets/app.js", fixed_nonce));
}

std::string style_nonce_in(const std::string& page) {
  std::smatch match;
  std::regex pattern("<style nonce=\"([^\"]*)\">");
  // No match gives an empty text, which the length check of 32 then reports.
  return std::regex_search(page, match, pattern) ? match[1].str() : "";
}

TEST(AssetServing, EachPageGetsAFreshNonceThatMatchesItsPolicy) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  auto first = serve_app_request(assets, fixture.settings, "/");
  auto second = serve_app_request(assets, fixture.settings, "/index.html");
  ASSERT_TRUE(first && second);
  std::string first_nonce = style_nonce_in(first->body), second_nonce = style_nonce_in(second->body);
  EXPECT_EQ(first_nonce.size(), 32u);
  EXPECT_NE(first_nonce, second_nonce);
  EXPECT_EQ(first->body.find("__NONCE__"), std::string::npos);
  for (const auto& [page, nonce] : {std::pair{*first, first_nonce}, std::pair{*second, second_nonce}}) {
    // The closing semicolon shows that the nonce is the last source of style-src, behind the
    // configured ones.
    EXPECT_NE(page.content_security_policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"),
              std::string::npos)
        << *page.content_security_policy;
  }
}

TEST(AssetServing, ThePageCarriesTheConfiguredPolicyWithNonceAndScriptHash) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  auto page = serve_app_request(assets, fixture.settings, "/", fixed_nonce);
  ASSERT_TRUE(page);
  // Directives keep the configured order and script-src comes last. The nonce joins style-src
  // alone.
  EXPECT_EQ(*page->content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-n0nce'; font-src 'self'; "
            "img-src 'self' asset: data: https:; connect-src http://127.0.0.1:8787 https://updates.ulvara.example; "
            "script-src 'self' " + sha256_source(*assets.load("/assets/app.js")));
}

TEST(AssetServing, ScriptsCarryThePagePolicySoThatWorkersRunUnderIt) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  auto script = serve_app_request(assets, fixture.settings, "/assets/app.js", fixed_nonce);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, kScript);
  // The same text as for the page but without a nonce, since serving a script passes no nonce
  // sources.
  EXPECT_EQ(*script->content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "img-src 'self' asset: data: https:; connect-src http://127.0.0.1:8787 https://updates.ulvara.example; "
            "script-src 'self' " + sha256_source(kScript));
  EXPECT_FALSE(serve_app_request(assets, fixture.settings, "/assets/app.css", fixed_nonce)->content_security_policy);
}

TEST(AssetServing, ThePageNamesTheAccountServiceInUse) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  auto page = serve_app_request(assets, fixture.settings, "/", fixed_nonce);
  EXPECT_NE(page->body.find("<meta name=\"ulvara-account-service\" content=\"http://127.0.0.1:8787\">"),
            std::string::npos);
  // Without escaping, the quote in this address would end the attribute and the rest would become
  // markup.
  EXPECT_EQ(with_account_service_meta("<meta name=\"ulvara-account-service\" content=\"x\">", "a\"<b>&"),
            "<meta name=\"ulvara-account-service\" content=\"a&quot;&lt;b&gt;&amp;\">");
  EXPECT_EQ(with_account_service_meta("<p>no meta</p>", "https://x"), "<p>no meta</p>");
}

TEST(AssetServing, AFailingNonceSourceFailsThePageOnly) {
  ServingFixture fixture;
  AssetProvider assets(fixture.files);
  auto no_random = []() -> Result<std::string> { return fail("No random source"); };
  // The error of the nonce source arrives unchanged; the script below returns before a nonce is
  // asked for.
  EXPECT_EQ(serve_app_request(assets, fixture.settings, "/", no_random).error(), "No random source");
  EXPECT_TRUE(serve_app_request(assets, fixture.settings, "/assets/app.js", no_random));
}

TEST(AssetServing, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%2F"), "/a b/");
  EXPECT_FALSE(percent_decode("/a%2"));
  EXPECT_FALSE(percent_decode("/a%g0"));
  EXPECT_FALSE(percent_decode("%"));
}

// The table built into this program: every file unpacks, and the policy's script hashes are
// those of the unpacked scripts.
TEST(EmbeddedUiFiles, ScriptHashesMatchTheUnpackedScripts) {
  const EmbeddedUiFiles& files = embedded_ui_files();
  AssetProvider assets(files);
  std::vector<std::string> expected;
  for (const auto& file : files.files) {
    auto bytes = assets.load(file.path);
    ASSERT_TRUE(bytes) << file.path;
    if (file.path.ends_with(".js")) expected.push_back(sha256_source(*bytes));
  }
  // Without this check two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());
  // The comparison includes order: the hashes must follow the order of the scripts in the table.
  EXPECT_EQ(files.global_script_sources, expected);
  auto page = assets.load("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find(files.style_nonce_placeholder), std::string::npos);
}

}  // namespace
}  // namespace ulvara
