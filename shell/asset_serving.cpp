/*
 * Answers a page request by turning its path into a table key and trying a short list of
 * candidates until one loads. The path is percent-decoded first and split into components
 * afterwards, so an encoded slash separates folders like a plain one. Scripts leave with the
 * page's policy, and pages only after their nonce and account address are written in. Nothing is
 * kept between calls; a nonce belongs to one answer.
 */
#include "shell/asset_serving.h"

#include <openssl/rand.h>

#include <array>

#include <fmt/format.h>

#include "shell/markup_text.h"

namespace ulvara {

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%2" the percent sign is at 2, and 2 + 2 reaches
    // the size 4, so it is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Drops empty and "." components, so "/assets//./app.js" becomes "/assets/app.js". A ".." is kept
// as an ordinary name and does not climb.
std::string asset_key(std::string_view decoded_path) {
  std::string key;
  size_t start = 0;
  while (start <= decoded_path.size()) {
    size_t end = decoded_path.find('/', start);
    if (end == std::string_view::npos) end = decoded_path.size();
    std::string_view component = decoded_path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/index.html" : key;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  // The dot is part of the match, so ".js" takes neither ".mjs" nor ".json" and the order of the
  // rows does not matter.
  for (const auto& [extension, type] : kTypes)
    if (path.ends_with(extension)) return std::string(type);
  return "application/octet-stream";
}

Result<std::string> random_nonce() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), bytes.size()) != 1) return fail("No random source for the page's style nonce");
  std::string text;
  // Two digits per byte, with a leading zero where needed (10 gives "0a"), keep the length at 32.
  for (unsigned char b : bytes) text += fmt::format("{:02x}", b);
  return text;
}

namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view nonce) {
  // The search resumes behind the inserted text, so a nonce containing the placeholder cannot
  // loop; an empty placeholder would, which the caller rules out.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + nonce.size()))
    text.replace(at, placeholder.size(), nonce);
}

}  // namespace

std::string with_account_service_meta(std::string page, std::string_view url) {
  static constexpr std::string_view kStart = "<meta name=\"ulvara-account-service\" content=\"";
  size_t start = page.find(kStart);
  if (start == std::string::npos) return page;
  start += kStart.size();
  size_t end = page.find('"', start);
  if (end == std::string::npos) return page;
  // Escaping keeps a quote in the address from ending the attribute early.
  page.replace(start, end - start, markup_escaped(url));
  return page;
}

Result<ServedAsset> serve_app_request(const AssetProvider& assets, const ServingSettings& settings,
                                      std::string_view request_path, const std::function<Result<std::string>()>& new_nonce) {
  // A malformed escape becomes an empty path and so asks for the page.
  std::string key = asset_key(percent_decode(request_path).value_or(""));
  // "/guide" tries "/guide", "/guide.html", "/guide/index.html" and last "/index.html".
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    std::optional<std::string> body = assets.load(candidate);
    if (!body) continue;
    ServedAsset served{candidate, std::move(*body), content_type_for(candidate), std::nullopt};
    // A worker runs under its script's own policy header and without one runs unrestricted:
    // every script carries the page's policy (a page's script tag ignores it).
    if (candidate.ends_with(".js"))
      served.content_security_policy = policy_text(served_policy(settings.policy, {}, assets.policy_sources("/index.html")));
    if (!candidate.ends_with(".html")) return served;

    std::vector<std::string> nonce_sources;
    const std::string& placeholder = assets.files().style_nonce_placeholder;
    // A page without the placeholder draws no nonce, so a failing random source cannot affect it.
    if (!placeholder.empty() && served.body.find(placeholder) != std::string::npos) {
      std::string nonce = TRY(new_nonce());
      replace_all(served.body, placeholder, nonce);
      nonce_sources.push_back(fmt::format("'nonce-{}'", nonce));
    }
    served.body = with_account_service_meta(std::move(served.body), settings.account_service_url);
    served.content_security_policy =
        policy_text(served_policy(settings.policy, nonce_sources, assets.policy_sources(candidate)));
    return served;
  }
  return fail(fmt::format("Not found: {}", request_path));
}

}  // namespace ulvara
