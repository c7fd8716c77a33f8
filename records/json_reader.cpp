/*
 * Reads JSON records into a list of field values laid out by a RecordSpec, from text or from an
 * already parsed value, with error texts built by shared helpers. The text side is one cursor,
 * index_, that moves forward: read_record picks the object or array form, both hand known fields
 * to read_field, and unknown members go through skip_value. Error positions come from the cursor,
 * so what is consumed before an error matters. remaining_depth_ is lowered on entering a container
 * and raised on leaving it normally. The take_ functions then turn the values into record members.
 */
#include "records/json_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "records/json_writer.h"

namespace ulvara {
namespace {

// These words end up in error texts. A nullable kind is described by its value alone, without
// mentioning null.
std::string expected_description(FieldKind kind) {
  switch (kind) {
    case FieldKind::string:
    case FieldKind::nullable_string: return "a string";
    case FieldKind::nullable_float: return "f64";
    case FieldKind::u8: return "u8";
    case FieldKind::u32: return "u32";
    case FieldKind::boolean: return "a boolean";
  }
  return "a value";
}

// Meant for the two whole-number kinds; whatever is not u8 gets the 32-bit limit.
uint64_t kind_maximum(FieldKind kind) {
  return kind == FieldKind::u8 ? 255 : std::numeric_limits<uint32_t>::max();
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

// Quotes the text in JSON form, so a line break inside it appears as an escape and the message
// stays on one line.
std::string quoted_string(std::string_view s) {
  std::string out = "string ";
  append_json_string(out, s);
  return out;
}

std::string float_text(double d) { return format_json_float(d); }

// Position of the last required field plus one, not a count of required fields: flags yes, no, yes
// give 3, and yes, yes, no give 2. So only optional fields at the end can be left out of an array.
size_t required_array_length(const RecordSpec& spec) {
  size_t length = 0;
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].required_in_array) length = i + 1;
  return length;
}

// Names the full number of fields, even where a shorter array would be accepted.
std::string length_expectation(const RecordSpec& spec) {
  return fmt::format("{} with {} elements", spec.name, spec.fields.size());
}

std::string invalid_length(size_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}

std::optional<size_t> field_index(const RecordSpec& spec, std::string_view key) {
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].key == key) return i;
  return std::nullopt;
}

// The first required member that is absent, in declaration order.
std::optional<std::string> missing_field(const RecordSpec& spec, const FieldValues& values) {
  // Tests whether a value was stored at all. A member given as null has stored an empty
  // FieldValue, so it does not count as missing.
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].required_in_object && !values[i])
      return fmt::format("missing field `{}`", spec.fields[i].key);
  return std::nullopt;
}

}  // namespace

std::string JsonError::text() const {
  if (!has_position) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// Moves the string out, so a slot is meant to be taken once. An absent or null member gives "".
std::string take_string(std::optional<FieldValue>& value) {
  if (value && std::holds_alternative<std::string>(*value)) return std::move(std::get<std::string>(*value));
  return {};
}

// An absent member and an explicit null both become nullopt and cannot be told apart afterwards.
std::optional<std::string> take_nullable_string(std::optional<FieldValue>& value) {
  if (value && std::holds_alternative<std::string>(*value)) return std::move(std::get<std::string>(*value));
  return std::nullopt;
}

std::optional<double> take_nullable_float(const std::optional<FieldValue>& value) {
  if (value && std::holds_alternative<double>(*value)) return std::get<double>(*value);
  return std::nullopt;
}

// The caller supplies the default here; it is returned whenever the slot holds no unsigned number.
uint64_t take_unsigned(const std::optional<FieldValue>& value, uint64_t absent) {
  if (value && std::holds_alternative<uint64_t>(*value)) return std::get<uint64_t>(*value);
  return absent;
}

bool take_boolean(const std::optional<FieldValue>& value, bool absent) {
  if (value && std::holds_alternative<bool>(*value)) return std::get<bool>(*value);
  return absent;
}

// ---------------------------------------------------------------------------------------
// Reading text

struct JsonTextReader::Number {
  // The kind says which one of the three numbers below is set. parse_number uses signed_int just
  // for literals with a minus sign, so "-0" is signed too.
  enum Kind { unsigned_int, signed_int, floating } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;

  std::string describe() const {
    switch (kind) {
      case unsigned_int: return fmt::format("integer `{}`", u);
      case signed_int: return fmt::format("integer `{}`", i);
      case floating: return fmt::format("floating point `{}`", float_text(d));
    }
    return {};
  }
};

// The column is the number of bytes between the start of the line and the cursor, so it is 0 right
// after a line break.
JsonError JsonTextReader::error(std::string message) const {
  size_t i = index_;
  size_t line_start = text_.rfind('\n', i == 0 ? std::string_view::npos : i - 1);
  line_start = line_start == std::string_view::npos || i == 0 ? 0 : line_start + 1;
  size_t line = 1;
  for (size_t k = 0; k < line_start; ++k) line += text_[k] == '\n';
  return {std::move(message), true, line, i - line_start};
}

// For a character that was looked at but not consumed: the position is reported as if it had been
// read. The copy leaves the real cursor alone, and at the end of the text the position stays at
// the end.
JsonError JsonTextReader::peek_error(std::string message) const {
  JsonTextReader probe(text_);
  probe.index_ = std::min(text_.size(), index_ + 1);
  return probe.error(std::move(message));
}

// Adds the current position to an error that has none; an earlier position is kept, being nearer
// to the cause.
JsonError JsonTextReader::fix(JsonError e) const {
  if (e.has_position) return e;
  return error(std::move(e.message));
}

void JsonTextReader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++index_;
  }
}

std::optional<char> JsonTextReader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

std::optional<char> JsonTextReader::peek_after_whitespace() {
  skip_whitespace();
  return peek();
}

// The caller has consumed the first letter. A wrong letter is consumed before the error, so "nulx"
// is reported at column 4.
JsonResult<void> JsonTextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[index_++] != expected) return std::unexpected(error("expected ident"));
  }
  return {};
}

JsonResult<std::string> JsonTextReader::parse_string() {
  // The opening quotation mark has been read.
  std::string out;
  auto hex4 = [&]() -> JsonResult<uint32_t> {
    if (index_ + 4 > text_.size()) {
      index_ = text_.size();
      return std::unexpected(error("EOF while parsing a string"));
    }
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[index_++];
      int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::unexpected(error("invalid escape"));
      // For "00e9" the value runs 0, 0, 14, 14 * 16 + 9 = 233.
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  };
  for (;;) {
    if (index_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char c = text_[index_++];
    if (c == '"') return out;
    // char may be signed, and then UTF-8 bytes from 0x80 up would be negative and be taken for
    // control characters without the cast.
    if (static_cast<unsigned char>(c) < 0x20)
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    // Bytes outside escapes are copied unchanged.
    if (c != '\\') {
      out += c;
      continue;
    }
    if (index_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char e = text_[index_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto first = hex4();
        if (!first) return std::unexpected(first.error());
        uint32_t cp = *first;
        // A code from DC00 to DFFF is valid only as the second half of a pair.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (index_ + 2 > text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u')
            return std::unexpected(error("unexpected end of hex escape"));
          index_ += 2;
          auto second = hex4();
          if (!second) return std::unexpected(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF)
            return std::unexpected(error("lone leading surrogate in hex escape"));
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// Starts on a minus sign or digit and walks over the literal by the JSON grammar before converting
// it, because the conversion functions accept forms that JSON does not. The cursor ends behind the
// last character of the number.
JsonResult<JsonTextReader::Number> JsonTextReader::parse_number() {
  size_t start = index_;
  auto digit_at = [&](size_t k) { return k < text_.size() && text_[k] >= '0' && text_[k] <= '9'; };
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++index_;
  }
  if (!digit_at(index_)) {
    if (index_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    ++index_;
    return std::unexpected(error("invalid number"));
  }
  // "0" and "0.5" go on from here, but "01" is refused with both digits counted in the column.
  if (text_[index_] == '0' && digit_at(index_ + 1)) {
    index_ += 2;
    return std::unexpected(error("invalid number"));
  }
  while (digit_at(index_)) ++index_;
  bool integral = true;
  if (peek() == '.') {
    integral = false;
    ++index_;
    if (!digit_at(index_)) {
      if (index_ < text_.size()) ++index_;
      return std::unexpected(error(index_ >= text_.size() ? "EOF while parsing a value" : "invalid number"));
    }
    while (digit_at(index_)) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (!digit_at(index_)) {
      if (index_ < text_.size()) ++index_;
      return std::unexpected(error(index_ >= text_.size() ? "EOF while parsing a value" : "invalid number"));
    }
    while (digit_at(index_)) ++index_;
  }
  std::string_view literal = text_.substr(start, index_ - start);
  // A literal without fraction or exponent stays an exact integer if it fits in 64 bits. One that
  // does not fit, such as 18446744073709551616, falls through and becomes a floating number.
  if (integral) {
    if (!negative) {
      uint64_t u;
      auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), u);
      if (ec == std::errc() && p == literal.data() + literal.size()) return Number{Number::unsigned_int, u};
    } else {
      int64_t i;
      auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
      if (ec == std::errc() && p == literal.data() + literal.size()) return Number{Number::signed_int, 0, i};
    }
  }
  // strtod needs a terminating zero, which a view into the middle of the text does not have.
  std::string copy(literal);
  double d = std::strtod(copy.c_str(), nullptr);
  // A literal such as 1e999 becomes infinite and is refused here.
  if (!std::isfinite(d)) return std::unexpected(error("number out of range"));
  return Number{Number::floating, 0, 0, d};
}

// Discards the value but checks its syntax in full, so an unknown member cannot hide malformed
// text.
JsonResult<void> JsonTextReader::skip_value() {
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n': ++index_; return parse_ident("ull");
    case 't': ++index_; return parse_ident("rue");
    case 'f': ++index_; return parse_ident("alse");
    case '"': {
      ++index_;
      auto s = parse_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case '[':
    case '{': return skip_value_at_depth();
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        auto n = parse_number();
        if (!n) return std::unexpected(n.error());
        return {};
      }
      return std::unexpected(peek_error("expected value"));
  }
}

// Handles arrays and objects in one loop and calls skip_value for the members, which comes back
// here for nested containers. The depth counter bounds this recursion.
JsonResult<void> JsonTextReader::skip_value_at_depth() {
  char open = text_[index_];
  // Starting from n, at most n - 1 containers can be open at once. An error return leaves the
  // counter lowered.
  if (--remaining_depth_ == 0) return std::unexpected(error("recursion limit exceeded"));
  ++index_;
  bool is_object = open == '{';
  for (bool first = true;; first = false) {
    auto c = peek_after_whitespace();
    if (!c) return std::unexpected(peek_error(is_object ? "EOF while parsing an object" : "EOF while parsing a list"));
    if (*c == (is_object ? '}' : ']')) {
      ++index_;
      break;
    }
    if (!first) {
      if (*c != ',') return std::unexpected(peek_error(is_object ? "expected `,` or `}`" : "expected `,` or `]`"));
      ++index_;
      auto after = peek_after_whitespace();
      // At the end of the text there is no character to compare, so this test is false and the
      // code below reports the end instead.
      if (after == (is_object ? '}' : ']')) return std::unexpected(peek_error("trailing comma"));
    }
    if (is_object) {
      auto k = peek_after_whitespace();
      if (!k) return std::unexpected(peek_error("EOF while parsing an object"));
      if (*k != '"') return std::unexpected(peek_error("key must be a string"));
      ++index_;
      if (auto key = parse_string(); !key) return std::unexpected(key.error());
      auto colon = peek_after_whitespace();
      if (!colon) return std::unexpected(peek_error("EOF while parsing an object"));
      if (*colon != ':') return std::unexpected(peek_error("expected `:`"));
      ++index_;
    }
    if (auto v = skip_value(); !v) return v;
  }
  ++remaining_depth_;
  return {};
}

// What the reader found where another kind of value was wanted; scalars are consumed first.
JsonResult<std::string> JsonTextReader::describe_unexpected() {
  // A scalar is consumed, so the caller's error position lies behind it; "[" and "{" are not, so
  // the position lies before the bracket. In {"slug":null} the column is 12, while {"slug":[]}
  // gives 8. A malformed scalar yields its own syntax error.
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n':
      ++index_;
      if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
      return std::string("null");
    case 't':
      ++index_;
      if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
      return std::string("boolean `true`");
    case 'f':
      ++index_;
      if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
      return std::string("boolean `false`");
    case '"': {
      ++index_;
      auto s = parse_string();
      if (!s) return std::unexpected(s.error());
      return quoted_string(*s);
    }
    case '[': return std::string("sequence");
    case '{': return std::string("map");
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        auto n = parse_number();
        if (!n) return std::unexpected(n.error());
        return n->describe();
      }
      return std::unexpected(peek_error("expected value"));
  }
}

JsonResult<FieldValue> JsonTextReader::read_field(const FieldSpec& field) {
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
  // A syntax error in the unexpected value takes precedence over the complaint about its type. The
  // position is taken after describe_unexpected has moved the cursor.
  auto wrong_type = [&]() -> JsonResult<FieldValue> {
    auto found = describe_unexpected();
    if (!found) return std::unexpected(found.error());
    return std::unexpected(error(invalid_type(*found, expected_description(field.kind))));
  };
  bool nullable = field.kind == FieldKind::nullable_string || field.kind == FieldKind::nullable_float;
  // An "n" can begin nothing but null, so the rest of the word is required. The empty FieldValue
  // marks the member as present.
  if (nullable && *c == 'n') {
    ++index_;
    if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
    return FieldValue{};
  }
  switch (field.kind) {
    case FieldKind::string:
    case FieldKind::nullable_string: {
      if (*c != '"') return wrong_type();
      ++index_;
      auto s = parse_string();
      if (!s) return std::unexpected(s.error());
      return FieldValue{std::move(*s)};
    }
    case FieldKind::boolean:
      if (*c == 't') {
        ++index_;
        if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
        return FieldValue{true};
      }
      if (*c == 'f') {
        ++index_;
        if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
        return FieldValue{false};
      }
      return wrong_type();
    case FieldKind::nullable_float:
    case FieldKind::u8:
    case FieldKind::u32: {
      // A minus sign is let through even for unsigned kinds, so that -1 is reported as an invalid
      // value and not as a wrong type.
      if (*c != '-' && !(*c >= '0' && *c <= '9')) return wrong_type();
      auto n = parse_number();
      if (!n) return std::unexpected(n.error());
      if (field.kind == FieldKind::nullable_float) {
        double d = n->kind == Number::floating ? n->d
                 : n->kind == Number::unsigned_int ? static_cast<double>(n->u) : static_cast<double>(n->i);
        return FieldValue{d};
      }
      std::string expected = expected_description(field.kind);
      // A whole number written as 1.0 is refused too, as is an integer too large for 64 bits,
      // which parse_number returns as floating.
      if (n->kind == Number::floating)
        return std::unexpected(error(invalid_type(n->describe(), expected)));
      // The sign alone decides for negative literals, so "-0" is refused as well. For u8, 255
      // passes and 256 gives "invalid value: integer `256`, expected u8".
      if (n->kind == Number::signed_int || n->u > kind_maximum(field.kind))
        return std::unexpected(error(fmt::format("invalid value: {}, expected {}", n->describe(), expected)));
      return FieldValue{n->u};
    }
  }
  return wrong_type();
}

// Fills the slots by key, in whatever order the members come. Slots of absent members stay empty
// until missing_field looks at them.
JsonResult<FieldValues> JsonTextReader::read_object_form(const RecordSpec& spec) {
  if (--remaining_depth_ == 0) return std::unexpected(error("recursion limit exceeded"));
  ++index_;  // '{'
  FieldValues values(spec.fields.size());
  for (bool first = true;; first = false) {
    auto c = peek_after_whitespace();
    if (!c) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*c == '}') {
      ++index_;
      break;
    }
    if (!first) {
      if (*c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
      ++index_;
      if (peek_after_whitespace() == '}') return std::unexpected(peek_error("trailing comma"));
    }
    auto k = peek_after_whitespace();
    if (!k) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*k != '"') return std::unexpected(peek_error("key must be a string"));
    ++index_;
    auto key = parse_string();
    if (!key) return std::unexpected(key.error());
    auto index = field_index(spec, *key);
    // Tested before the colon is read, so the column points at the end of the second key. Unknown
    // keys have no slot and may repeat.
    if (index && values[*index]) return std::unexpected(error(fmt::format("duplicate field `{}`", *key)));
    auto colon = peek_after_whitespace();
    if (!colon) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*colon != ':') return std::unexpected(peek_error("expected `:`"));
    ++index_;
    if (!index) {
      if (auto skipped = skip_value(); !skipped) return std::unexpected(skipped.error());
      // The loop step still clears first, so a comma is required after a skipped member too.
      continue;
    }
    auto value = read_field(spec.fields[*index]);
    if (!value) return std::unexpected(value.error());
    values[*index] = std::move(*value);
  }
  // The closing brace has been consumed by now, so a missing member is reported at the position
  // behind it.
  ++remaining_depth_;
  if (auto missing = missing_field(spec, values)) return std::unexpected(error(*missing));
  return values;
}

// Fills the slots by position; count is both the number of values read and the index of the next
// field.
JsonResult<FieldValues> JsonTextReader::read_array_form(const RecordSpec& spec) {
  if (--remaining_depth_ == 0) return std::unexpected(error("recursion limit exceeded"));
  ++index_;  // '['
  FieldValues values(spec.fields.size());
  size_t required = required_array_length(spec);
  size_t count = 0;
  for (;; ++count) {
    auto c = peek_after_whitespace();
    if (!c) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*c == ']') break;
    if (count > 0) {
      if (*c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
      ++index_;
      auto after = peek_after_whitespace();
      // Once the fields are used up, a further comma ends in an error here, before fields[count]
      // could be read past the last one.
      if (count == spec.fields.size() || after == ']') {
        // A full record must close here: what follows is refused.
        if (after == ']') return std::unexpected(peek_error("trailing comma"));
        return std::unexpected(peek_error("trailing characters"));
      }
    }
    auto value = read_field(spec.fields[count]);
    if (!value) return std::unexpected(value.error());
    values[count] = std::move(*value);
  }
  // The "]" is consumed first so that the column includes it: ["a","b","c","d"] is reported at 17.
  if (count < required) {
    ++index_;
    return std::unexpected(error(invalid_length(count, length_expectation(spec))));
  }
  ++index_;  // ']'
  ++remaining_depth_;
  return values;
}

// Chooses the form by the first character that is not white space. Text behind the record is left
// unread, which lets records be read one after another from a list.
JsonResult<FieldValues> JsonTextReader::read_record(const RecordSpec& spec) {
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
  if (*c == '{') return read_object_form(spec);
  if (*c == '[') return read_array_form(spec);
  auto found = describe_unexpected();
  if (!found) return std::unexpected(found.error());
  return std::unexpected(error(invalid_type(*found, spec.name)));
}

// Starts a list that the caller walks: next_list_element(true) once, then one element read and
// next_list_element(false) in turn, until it answers false.
JsonResult<void> JsonTextReader::open_list() {
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
  if (*c != '[') {
    auto found = describe_unexpected();
    if (!found) return std::unexpected(found.error());
    return std::unexpected(error(invalid_type(*found, "a sequence")));
  }
  if (--remaining_depth_ == 0) return std::unexpected(error("recursion limit exceeded"));
  ++index_;
  return {};
}

// True means the cursor stands before an element that the caller must now read. False means the
// "]" has been consumed and the depth taken by open_list given back.
JsonResult<bool> JsonTextReader::next_list_element(bool first) {
  auto c = peek_after_whitespace();
  if (!c) return std::unexpected(peek_error("EOF while parsing a list"));
  if (*c == ']') {
    ++index_;
    ++remaining_depth_;
    return false;
  }
  if (!first) {
    if (*c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
    ++index_;
    if (peek_after_whitespace() == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return true;
}

// Checks the syntax of a whole text without keeping values; it must hold exactly one JSON value.
JsonResult<void> JsonTextReader::check_document() {
  if (auto value = skip_value(); !value) return value;
  return expect_end();
}

JsonResult<void> JsonTextReader::expect_end() {
  if (peek_after_whitespace()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// ---------------------------------------------------------------------------------------
// Reading a parsed value

std::string describe_json_value(const nlohmann::json& value) {
  // Unsigned and signed integers are read with their own types, because a number above the signed
  // 64-bit range would not survive being read as int64_t.
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string: return quoted_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

// Counterpart of read_field for a parsed value: the same kinds and wording, but the errors have no
// position.
JsonResult<FieldValue> field_from_value(const nlohmann::json& v, const FieldSpec& field) {
  auto wrong_type = [&] {
    return std::unexpected(JsonError{invalid_type(describe_json_value(v), expected_description(field.kind))});
  };
  bool nullable = field.kind == FieldKind::nullable_string || field.kind == FieldKind::nullable_float;
  if (nullable && v.is_null()) return FieldValue{};
  switch (field.kind) {
    case FieldKind::string:
    case FieldKind::nullable_string:
      if (!v.is_string()) return wrong_type();
      return FieldValue{v.get<std::string>()};
    case FieldKind::boolean:
      if (!v.is_boolean()) return wrong_type();
      return FieldValue{v.get<bool>()};
    case FieldKind::nullable_float:
      // Integers are accepted as well and converted to double, as in the text reader.
      if (!v.is_number()) return wrong_type();
      return FieldValue{v.get<double>()};
    case FieldKind::u8:
    case FieldKind::u32: {
      std::string expected = expected_description(field.kind);
      if (v.is_number_float() || !v.is_number()) return wrong_type();
      // The library calls unsigned numbers integers too, hence the extra test. A signed number
      // that is not negative, such as one stored from an int, goes on to the range check.
      if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)
        return std::unexpected(JsonError{fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected)});
      // Negative numbers are gone by now, so the conversion to unsigned cannot wrap.
      if (v.get<uint64_t>() > kind_maximum(field.kind))
        return std::unexpected(JsonError{fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected)});
      return FieldValue{v.get<uint64_t>()};
    }
  }
  return wrong_type();
}

}  // namespace

JsonResult<FieldValue> field_value_from_json(const nlohmann::json& value, FieldKind kind) {
  // field_from_value reads just the kind from the spec, so the key and the flags passed here have
  // no effect.
  return field_from_value(value, FieldSpec{"", kind, true, true});
}

JsonResult<FieldValues> record_from_value(const nlohmann::json& value, const RecordSpec& spec) {
  FieldValues values(spec.fields.size());
  if (value.is_object()) {
    // Members come in ascending key order, as the parsed object keeps them.
    for (const auto& [key, member] : value.items()) {
      // A parsed object holds a key once, so no duplicate test is needed here. If several members
      // are wrong, the first in key order is reported, which may differ from the order in the
      // text.
      auto index = field_index(spec, key);
      if (!index) continue;
      auto field = field_from_value(member, spec.fields[*index]);
      if (!field) return std::unexpected(field.error());
      values[*index] = std::move(*field);
    }
    if (auto missing = missing_field(spec, values)) return std::unexpected(JsonError{*missing});
    return values;
  }
  if (value.is_array()) {
    size_t count = value.size();
    // Elements are converted before the length is judged, so a wrong type among them is reported
    // ahead of a wrong length. Elements beyond the last field are counted but not looked at.
    for (size_t i = 0; i < count && i < spec.fields.size(); ++i) {
      auto field = field_from_value(value[i], spec.fields[i]);
      if (!field) return std::unexpected(field.error());
      values[i] = std::move(*field);
    }
    if (count < required_array_length(spec))
      return std::unexpected(JsonError{invalid_length(count, length_expectation(spec))});
    if (count > spec.fields.size())
      return std::unexpected(JsonError{invalid_length(count, "fewer elements in array")});
    return values;
  }
  return std::unexpected(JsonError{invalid_type(describe_json_value(value), spec.name)});
}

}  // namespace ulvara
