// Writes for the last moments of a failing process: no lock, no buffer, no allocation of
// their own, so they work even while another part of the program holds the log's lock.
#pragma once

#include <string>
#include <string_view>

namespace ulvara {

// Writes all of `text` to an open descriptor (1 for standard output); errors are ignored.
void emergency_write(int descriptor, std::string_view text);
// Appends `text` to the file at `path`, creating it; errors are ignored.
void emergency_append(const std::string& path, std::string_view text);

}  // namespace ulvara
