// The failure text of a result for test comparisons; a success reads "(succeeded)" instead of
// being taken for a failure.
#pragma once

#include <string>

#include "platform/expected.h"

namespace ulvara::testing {

template <class T>
std::string failure_of(const Result<T>& result) {
  return result.has_value() ? std::string("(succeeded)") : result.error();
}

}  // namespace ulvara::testing
