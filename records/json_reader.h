// Reads the program's records from JSON text, or from an already parsed value, with the
// reader messages the program shows: "missing field `slug`", "duplicate field `name`",
// "invalid length 4, expected struct InstalledGame with 5 elements",
// "invalid type: null, expected a string", each followed by " at line L column C" when the
// record was read from text.
//
// A record is described once as a RecordSpec (its fields in declaration order) and read in
// its object form (members by name, others skipped, a repeated member refused) or its array
// form (members in declaration order).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"

namespace ulvara {

struct JsonError {
  std::string message;
  bool has_position = false;
  size_t line = 0;
  size_t column = 0;

  std::string text() const;
};

inline std::string json_error_text(const JsonError& error) { return error.text(); }

template <class T>
using JsonResult = std::expected<T, JsonError>;

enum class FieldKind {
  string,           // a JSON string
  nullable_string,  // a JSON string or null
  nullable_float,   // any JSON number (as a 64-bit float) or null
  u8,               // a whole number from 0 to 255
  u32,              // a whole number from 0 to 4,294,967,295
  boolean,
};

// Absent or null reads as std::monostate for the nullable kinds.
using FieldValue = std::variant<std::monostate, std::string, double, uint64_t, bool>;

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool required_in_object;  // absent from an object: "missing field"
  bool required_in_array;   // an array must reach this element
};

struct RecordSpec {
  std::string_view name;  // "struct InstalledGame"
  std::span<const FieldSpec> fields;
};

// One slot per field, in declaration order; nullopt when the member was absent.
using FieldValues = std::vector<std::optional<FieldValue>>;

std::string take_string(std::optional<FieldValue>& value);
std::optional<std::string> take_nullable_string(std::optional<FieldValue>& value);
std::optional<double> take_nullable_float(const std::optional<FieldValue>& value);
uint64_t take_unsigned(const std::optional<FieldValue>& value, uint64_t absent);
bool take_boolean(const std::optional<FieldValue>& value, bool absent);

class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) : text_(text) {}

  // One record at the current position.
  JsonResult<FieldValues> read_record(const RecordSpec& spec);

  // A list of records: `[`, elements read by `element`, `]`.
  template <class ReadElement>
  JsonResult<void> read_list(ReadElement&& element) {
    if (auto opened = open_list(); !opened) return opened;
    for (bool first = true;; first = false) {
      auto more = next_list_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto read = element(*this); !read) return read;
    }
  }

  // Only white space may follow the value.
  JsonResult<void> expect_end();

  // The whole text is one well-formed JSON value, with the reader's messages when it is not.
  JsonResult<void> check_document();

 private:
  JsonResult<void> open_list();
  JsonResult<bool> next_list_element(bool first);
  JsonResult<FieldValues> read_object_form(const RecordSpec& spec);
  JsonResult<FieldValues> read_array_form(const RecordSpec& spec);
  JsonResult<FieldValue> read_field(const FieldSpec& field);
  JsonResult<void> skip_value();
  JsonResult<void> skip_value_at_depth();
  JsonResult<std::string> parse_string();
  JsonResult<void> parse_ident(std::string_view rest);
  struct Number;
  JsonResult<Number> parse_number();
  JsonResult<std::string> describe_unexpected();

  std::optional<char> peek_after_whitespace();
  std::optional<char> peek() const;
  void skip_whitespace();
  JsonError error(std::string message) const;       // at the last character read
  JsonError peek_error(std::string message) const;  // at the next character
  JsonError fix(JsonError error) const;

  std::string_view text_;
  size_t index_ = 0;
  int remaining_depth_ = 128;
};

// The same rules on a parsed value: no position in the messages, and an array longer than
// the record gives "invalid length N, expected fewer elements in array".
JsonResult<FieldValues> record_from_value(const nlohmann::json& value, const RecordSpec& spec);

// One parsed value read as a field of `kind`, with the same messages (no position).
JsonResult<FieldValue> field_value_from_json(const nlohmann::json& value, FieldKind kind);

// The reader's description of a parsed value, as in "invalid type: {}, expected …".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace ulvara
