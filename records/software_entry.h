// A user-added application of the software library, stored in library.json.
// Only id, name, version and executablePath must be present when read; the other four
// read as empty texts when absent, and all eight are always written.
#pragma once

#include <string>
#include <vector>

#include "records/json_reader.h"
#include "records/json_writer.h"

namespace ulvara {

struct SoftwareEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string executablePath;
  std::string accessEmail;
  std::string price;
  std::string description;
  std::string imageUrl;

  bool operator==(const SoftwareEntry&) const = default;
};

void write_software_entry(JsonWriter& writer, const SoftwareEntry& entry);
std::string software_entries_to_json(const std::vector<SoftwareEntry>& entries);
JsonResult<SoftwareEntry> read_software_entry(JsonTextReader& reader);

}  // namespace ulvara
