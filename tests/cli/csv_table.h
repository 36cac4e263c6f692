#pragma once

// Reads a CSV file as velk writes it (CRLF lines, quoted fields with doubled quotes), for tests
// that compare tables field by field.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velk::test {

// Splits text in the table's CSV dialect (CR LF between lines, fields quoted only when they
// must be, quotes doubled inside) into lines of fields.
inline std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  if (text.empty()) return lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      fields.push_back(std::move(field));
      field.clear();
      lines.push_back(std::move(fields));
      fields.clear();
      ++i;
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  lines.push_back(std::move(fields));
  return lines;
}

// The CSV file's lines, each split into fields (quoted fields unquoted); an empty file is one
// empty line.
inline std::vector<std::vector<std::string>> readCsv(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> lines = parseCsv(text);
  if (lines.empty()) lines.emplace_back(1);
  return lines;
}

inline std::size_t columnOf(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Each line of `some` equals the same line of `whole` in every column fixed when its row is
// inserted: positions, smoothed tracks, events and survey parameters are written by later
// updates, which a run stopped or killed early may not have made yet.
inline void expectColumnsFixedAtInsertEqual(const std::vector<std::vector<std::string>>& some,
                                            const std::vector<std::vector<std::string>>& whole) {
  const std::vector<std::string>& header = whole[0];
  std::vector<bool> later(header.size(), false);
  for (const char* name : {"xu", "yu", "zu", "x", "y", "class_", "params"})
    later[columnOf(header, name)] = true;
  for (std::size_t line = 1; line < some.size(); ++line) {
    ASSERT_EQ(some[line].size(), header.size()) << "line " << line;
    for (std::size_t column = 0; column < header.size(); ++column) {
      if (later[column]) continue;
      ASSERT_EQ(some[line][column], whole[line][column])
          << "line " << line << ", column " << header[column];
    }
  }
}

}  // namespace velk::test
