// Errors that the page caught, written to the program's log as one error line each.
#pragma once

#include <string>
#include <string_view>

namespace ulvara {

// "Frontend error: " and the first 4000 characters of the message, control characters escaped
// so that a message cannot forge a line of its own.
std::string frontend_error_line(std::string_view message);

// Command body; never fails.
void log_frontend_error(std::string_view message);

}  // namespace ulvara
