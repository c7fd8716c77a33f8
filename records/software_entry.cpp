/*
 * Converts software entries to and from JSON. Writing names the eight members one by one in a
 * fixed order; reading hands a field table to the record reader and builds the entry from the
 * values by position. The table, the struct's members and the indexes in read_software_entry
 * therefore have to keep one order.
 */
#include "records/software_entry.h"

#include <array>

namespace ulvara {
namespace {

constexpr std::array<FieldSpec, 8> kSoftwareEntryFields{{
    {"id", FieldKind::string, true, true},
    {"name", FieldKind::string, true, true},
    {"version", FieldKind::string, true, true},
    {"executablePath", FieldKind::string, true, true},
    {"accessEmail", FieldKind::string, false, false},
    {"price", FieldKind::string, false, false},
    {"description", FieldKind::string, false, false},
    {"imageUrl", FieldKind::string, false, false},
}};
// The first text is how the reader's messages name the record, as in "expected struct
// SoftwareEntry with 8 elements".
constexpr RecordSpec kSoftwareEntrySpec{"struct SoftwareEntry", kSoftwareEntryFields};

}  // namespace

void write_software_entry(JsonWriter& writer, const SoftwareEntry& entry) {
  writer.begin_object();
  writer.member("id", entry.id);
  writer.member("name", entry.name);
  writer.member("version", entry.version);
  writer.member("executablePath", entry.executablePath);
  writer.member("accessEmail", entry.accessEmail);
  writer.member("price", entry.price);
  writer.member("description", entry.description);
  writer.member("imageUrl", entry.imageUrl);
  writer.end_object();
}

std::string software_entries_to_json(const std::vector<SoftwareEntry>& entries) {
  JsonWriter writer(JsonWriter::compact);
  writer.begin_array();
  for (const auto& entry : entries) write_software_entry(writer, entry);
  writer.end_array();
  return writer.take();
}

JsonResult<SoftwareEntry> read_software_entry(JsonTextReader& reader) {
  return map_value(reader.read_record(kSoftwareEntrySpec), [](FieldValues v) {
    // All eight members are strings, so a swapped index would still compile and put a value in the
    // wrong member.
    return SoftwareEntry{take_string(v[0]), take_string(v[1]), take_string(v[2]), take_string(v[3]),
                         take_string(v[4]), take_string(v[5]), take_string(v[6]), take_string(v[7])};
  });
}

}  // namespace ulvara
