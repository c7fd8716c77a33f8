// The page's content security policy as data: directives in order, each with its sources.
// The configured policy names the service base URLs by placeholders that are filled in when
// the configuration is built; serving a page extends it with that response's nonces and hashes.
//
//   ContentPolicy configured = fill_policy_placeholders(templ, {{"accountServiceUrl", url}});
//   std::string header = policy_text(served_policy(configured, {"'nonce-…'"}, {"'sha256-…'"}));
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace ulvara {

struct PolicyDirective {
  std::string directive;
  std::vector<std::string> sources;
  bool operator==(const PolicyDirective&) const = default;
};

using ContentPolicy = std::vector<PolicyDirective>;

// Replaces every source that is exactly "{name}" by its value; an unknown name is a failure.
Result<ContentPolicy> fill_policy_placeholders(const ContentPolicy& policy,
                                               const std::map<std::string, std::string>& values);

// The policy of one served page: style-src gains 'self' (when it lacks it) and the nonce
// sources; script-src is created with 'self' and the script sources. A directive gains
// nothing when there is nothing to add.
ContentPolicy served_policy(ContentPolicy policy, const std::vector<std::string>& style_nonce_sources,
                            const std::vector<std::string>& script_sources);

// "directive source source; directive source".
std::string policy_text(const ContentPolicy& policy);

// The sources of one directive, or nullptr.
const std::vector<std::string>* policy_sources(const ContentPolicy& policy, std::string_view directive);

}  // namespace ulvara
