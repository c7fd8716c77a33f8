// Where the account service is: the build's address, which development and test builds let
// the environment replace (ULVARA_ACCOUNT_SERVICE_URL), together with a test-only certificate
// authority (ULVARA_TEST_CA_FILE) trusted besides the system's.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace ulvara {

struct AccountService {
  std::string base_url;               // no trailing "/"
  std::optional<Path> test_ca_file;   // never set in release builds

  // The build's settings, with the environment's overrides when the build allows them.
  static AccountService from_environment();
  // The same decision over given values (null = variable not set).
  static AccountService resolve(bool overrides_allowed, const char* url_variable, const char* ca_variable);
};

}  // namespace ulvara
