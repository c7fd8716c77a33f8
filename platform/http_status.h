// An HTTP status as people read it: "416 Range Not Satisfiable"; a code without a standard
// reason phrase reads "599 <unknown status code>".
#pragma once

#include <string>
#include <string_view>

namespace ulvara {

// The standard reason phrase of `status`, or empty when it has none.
std::string_view http_reason_phrase(int status);

std::string http_status_text(int status);

}  // namespace ulvara
