// SHA-256 of bytes in one call, as lower-case hex: what the service would send for a package.
#pragma once

#include <string>
#include <string_view>

namespace ulvara::testing {

std::string sha256_hex(std::string_view data);

}  // namespace ulvara::testing
