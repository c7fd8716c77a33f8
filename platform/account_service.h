// Where the account service is: the build's address, which development and test builds let
// the environment replace (ULVARA_ACCOUNT_SERVICE_URL), together with a test-only certificate
// authority (ULVARA_TEST_CA_FILE) trusted besides the system's.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace ulvara {

struct AccountService {
  std::string base_url;               // no trailing "/"
  std::optional<Path> test_ca_file;   // never set in release builds

  // The build's settings, with the environment's overrides when `overrides_allowed` (the
  // build's own setting unless a test says otherwise).
  static AccountService from_environment(const Environment& environment,
                                         bool overrides_allowed = build_allows_overrides());
  static bool build_allows_overrides();
};

}  // namespace ulvara
