// Writes JSON text in the program's two layouts: compact (command answers, stored session)
// and pretty with a two-space indent (the files). Strings escape only the quotation mark, the
// backslash and control characters; everything else, non-ASCII included, is written as is.
//
//   JsonWriter w(JsonWriter::pretty);
//   w.begin_object(); w.key("slug"); w.string(game.slug); w.end_object();
//   std::string text = w.take();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

class JsonWriter {
 public:
  enum Layout { compact, pretty };
  explicit JsonWriter(Layout layout) : pretty_(layout == pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void null();
  void boolean(bool value);
  void unsigned_integer(uint64_t value);
  void float64(double value);
  // A member of an object: key and string value.
  void member(std::string_view name, std::string_view value) { key(name); string(value); }

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char bracket);
  void newline_indent();

  struct Level {
    bool empty = true;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> levels_;
  std::string out_;
};

void append_json_string(std::string& out, std::string_view value);
// Shortest text that reads back as the same value, with ".0" on whole numbers.
std::string format_json_float(double value);

}  // namespace ulvara
