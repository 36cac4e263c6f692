#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Writes compact JSON in the order it is given, so the same values always give the same bytes.
// Strings are escaped and any byte sequence that is not UTF-8 becomes U+FFFD, so whatever a
// device sends the output stays valid JSON. Numbers are integers: every length and time that
// leaves velk is a whole number of millimetres or microseconds.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& integer(std::int64_t value);
  // A number already written as JSON wants it ("12.345"): for reports and exports that give
  // metres and seconds with fixed decimals. The caller vouches for the text.
  JsonWriter& decimal(std::string_view text);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const { return out_; }
  // Starts a new text, keeping the memory: a writer that is reused allocates nothing once it has
  // held its longest text.
  void clear();

 private:
  void separate();
  void quoted(std::string_view text);

  std::string out_;
  std::vector<bool> hasMember_;  // one per open object or array
  bool afterKey_ = false;
};

}  // namespace velk
