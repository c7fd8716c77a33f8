/*
 * Parses and orders semantic versions, and uses that ordering to decide whether a manifest, and
 * later a signed package, is an update. Reading a manifest yields three outcomes: a failure, an
 * empty success when the offered version is not newer, or a filled offer with its signature
 * already decoded from base64. The signed version check runs after the download and compares
 * against the normalised version text this reading produced.
 */
#include "shell/updater/update_manifest.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "shell/updater/base64.h"

namespace ulvara {

namespace {

bool is_numeric(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<unsigned long> number_part(std::string_view text) {
  // Leading zeros are not allowed in a version number ("01").
  if (!is_numeric(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  // from_chars reports a number too large for unsigned long as an error, so an overflowing part
  // makes the version invalid instead of wrapping.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "a..b" gives "a", "" and "b", and an empty text gives one empty part.
// The callers rely on this to reject doubled or trailing separators.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_identifier(std::string_view part) {
  return !part.empty() && part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                              std::string_view::npos;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut off before the search for a dash because it may contain one itself: in
  // "1.0.0+a-b" the dash starts no pre-release. It is checked for form and then dropped.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first dash separates the pre-release; later ones belong to identifiers, so
  // "1.0.0-a-b" has the single identifier "a-b".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Numeric identifiers may not have leading zeros. The comparison of versions depends on
      // this, as it ranks numbers by their length.
      if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part.front() == '0')) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = number_part(numbers[0]), minor = number_part(numbers[1]), patch = number_part(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release orders after its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  // The first differing identifier decides, so "beta.2" against "beta.10" is settled at the second
  // one.
  for (size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    if (x == y) continue;
    bool x_number = is_numeric(x), y_number = is_numeric(y);
    // Without leading zeros the longer number is the larger, and equal lengths compare correctly
    // as text. "2" has one digit and "10" has two, so 2 orders first, and no conversion can
    // overflow however long the digits are.
    if (x_number && y_number)
      return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    // A numeric identifier orders before one with letters, so "1" comes before "alpha".
    if (x_number != y_number) return x_number ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // When all shared identifiers are equal, the version with more of them is later: "beta" comes
  // before "beta.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

Status check_signed_version(std::string_view trusted_comment, std::string_view offered_version,
                            std::string_view current_version) {
  // The comparison is exact, so even a trailing space fails. It comes first because the signed
  // comment is what ties the package to the version compared next.
  if (trusted_comment != fmt::format("ulvara-launcher {}", offered_version))
    return fail(fmt::format("The update package is signed as \"{}\", not as the offered version {}. The launcher was "
                            "not updated.",
                            trusted_comment, offered_version));
  auto offered = parse_semantic_version(offered_version);
  auto running = parse_semantic_version(current_version);
  // A version that does not parse counts as not newer, so doubt ends in a refusal.
  if (!offered || !running || compare_versions(*offered, *running) <= 0)
    return fail(fmt::format("The signed update {} is not newer than this launcher ({}). The launcher was not updated.",
                            offered_version, current_version));
  return {};
}

// The key is fixed by the architecture compiled for, not detected at run time.
std::string_view update_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view manifest_text,
                                                            std::string_view current_version,
                                                            std::string_view platform_key) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into an ordinary failure.
  nlohmann::json manifest = nlohmann::json::parse(manifest_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return fail("The update manifest is not a JSON object.");
  // A member of the wrong type is treated like a missing one, which avoids the exception get would
  // throw.
  auto text_member = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };

  std::optional<std::string> version_text = text_member(manifest, "version");
  if (!version_text) return fail("The update manifest has no version.");
  std::optional<SemanticVersion> offered = parse_semantic_version(*version_text);
  if (!offered) return fail(fmt::format("The update manifest's version \"{}\" is not a semantic version.", *version_text));
  std::optional<SemanticVersion> running = parse_semantic_version(current_version);
  if (!running) return fail(fmt::format("The launcher's own version \"{}\" is not a semantic version.", current_version));
  // This returns before the platforms are looked at, so an up-to-date launcher reports no error
  // when the manifest has no package for it.
  if (compare_versions(*offered, *running) <= 0) return std::optional<AvailableUpdate>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail("The update manifest lists no platforms.");
  auto platform = platforms->find(platform_key);
  if (platform == platforms->end() || !platform->is_object())
    return fail(fmt::format("The update {} has no package for {}.", *version_text, platform_key));
  std::optional<std::string> url = text_member(*platform, "url");
  std::optional<std::string> signature = text_member(*platform, "signature");
  if (!url || !is_https_url(*url)) return fail("The update package's address is missing or not HTTPS.");
  if (!signature) return fail("The update package has no signature.");
  std::optional<std::string> signature_text = base64_decode(*signature);
  if (!signature_text) return fail("The update package's signature is not valid base64.");

  AvailableUpdate update{*version_text, text_member(manifest, "notes").value_or(""), *url, *signature_text};
  // The version names the installer file on disk: keep it to a plain version text.
  update.version = fmt::format("{}.{}.{}", offered->major, offered->minor, offered->patch);
  // The rebuilt text drops a leading "v" and build metadata: "v0.2.0-rc.1+7" becomes "0.2.0-rc.1".
  // The package's signed comment must repeat this form, not the manifest's own spelling.
  for (size_t i = 0; i < offered->prerelease.size(); ++i)
    update.version += (i == 0 ? "-" : ".") + offered->prerelease[i];
  return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace ulvara
