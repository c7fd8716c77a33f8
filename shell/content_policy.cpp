/*
 * Fills in, extends, prints and searches a content security policy held as an ordered list of
 * directives. Placeholders are replaced first, giving the configured policy; each served page then
 * gets its own extended copy, which is written out as header text. Order is kept throughout, so
 * equal policies give equal text.
 */
#include "shell/content_policy.h"

#include <algorithm>

#include <fmt/format.h>

namespace ulvara {

Result<ContentPolicy> fill_policy_placeholders(const ContentPolicy& policy,
                                               const std::map<std::string, std::string>& values) {
  ContentPolicy filled = policy;
  for (auto& entry : filled) {
    for (auto& source : entry.sources) {
      if (source.size() < 3 || source.front() != '{' || source.back() != '}') continue;
      auto value = values.find(source.substr(1, source.size() - 2));
      if (value == values.end()) return fail(fmt::format("Unknown policy placeholder {}", source));
      source = value->second;
    }
  }
  return filled;
}

namespace {

// The reference points into the vector, so it may dangle once another directive is appended;
// finish with one directive before asking for the next.
PolicyDirective& directive_named(ContentPolicy& policy, std::string_view name) {
  auto found = std::find_if(policy.begin(), policy.end(), [&](const auto& d) { return d.directive == name; });
  if (found != policy.end()) return *found;
  policy.push_back({std::string(name), {}});
  return policy.back();
}

}  // namespace

ContentPolicy served_policy(ContentPolicy policy, const std::vector<std::string>& style_nonce_sources,
                            const std::vector<std::string>& script_sources) {
  if (!style_nonce_sources.empty()) {
    auto& style = directive_named(policy, "style-src");
    // A style-src of its own replaces the default-src fallback, so without 'self' a newly created
    // directive would block the page's own style files.
    if (std::find(style.sources.begin(), style.sources.end(), "'self'") == style.sources.end())
      style.sources.insert(style.sources.begin(), "'self'");
    style.sources.insert(style.sources.end(), style_nonce_sources.begin(), style_nonce_sources.end());
  }
  if (!script_sources.empty()) {
    auto& script = directive_named(policy, "script-src");
    if (std::find(script.sources.begin(), script.sources.end(), "'self'") == script.sources.end())
      script.sources.insert(script.sources.begin(), "'self'");
    script.sources.insert(script.sources.end(), script_sources.begin(), script_sources.end());
  }
  return policy;
}

std::string policy_text(const ContentPolicy& policy) {
  std::string text;
  for (const auto& entry : policy) {
    if (!text.empty()) text += "; ";
    text += entry.directive;
    for (const auto& source : entry.sources) text += " " + source;
  }
  return text;
}

// The pointer refers into the given policy and lasts only while that policy is unchanged. An
// existing directive without sources gives an empty list, not nullptr.
const std::vector<std::string>* policy_sources(const ContentPolicy& policy, std::string_view directive) {
  for (const auto& entry : policy)
    if (entry.directive == directive) return &entry.sources;
  return nullptr;
}

}  // namespace ulvara
