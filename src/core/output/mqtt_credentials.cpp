/*
 * Loads the broker login from a small text file. A bounded read comes first, then the content is
 * refused if it is unreadable, too long or binary, and the rest is split into lines whose number
 * decides between the two accepted forms. Refusals are built by one helper from the path and a
 * fixed reason, which keeps the file's text out of the messages.
 */
#include "core/output/mqtt_credentials.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace velk {
namespace {

// Far more than any user name and password: a longer file is not a credentials file, and the
// bound keeps a wrong path (a device, a large file) from being read without end.
constexpr std::size_t kMaxCredentialsBytes = 4096;

std::runtime_error credentialsError(const std::string& path, const std::string& what) {
  return std::runtime_error("--mqtt-credentials: " + path + ": " + what);
}

}  // namespace

MqttCredentials readMqttCredentialsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw credentialsError(path, "cannot open it");
  std::string content;
  // One byte above the limit is asked for, so a file of 4097 bytes or more shows itself by filling
  // the buffer.
  content.resize(kMaxCredentialsBytes + 1);
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the buffer sets eofbit and failbit, the normal case here, so badbit is
  // what tells a read error.
  if (file.bad()) throw credentialsError(path, "cannot read it");
  content.resize(static_cast<std::size_t>(file.gcount()));
  if (content.size() > kMaxCredentialsBytes)
    throw credentialsError(path, "too long for a credentials file");
  if (content.find('\0') != std::string::npos)
    throw credentialsError(path, "holds a NUL byte, which a user name or password cannot");

  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline yields one more, empty line: "ann:pw\n" gives "ann:pw" and "". Empty lines at
  // the end are dropped afterwards, but one at the start counts and makes the user name empty.
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  const char* const expected =
      "expected \"user:password\" on one line, or the user and the password on two lines";
  MqttCredentials credentials;
  if (lines.size() == 1) {
    // The first colon splits, so "ann:a:b" means user "ann" and password "a:b". A user name that
    // holds a colon needs the two-line form.
    const auto colon = lines[0].find(':');
    if (colon == std::string::npos) throw credentialsError(path, expected);
    credentials.user = lines[0].substr(0, colon);
    credentials.password = lines[0].substr(colon + 1);
  } else if (lines.size() == 2) {
    credentials.user = lines[0];
    credentials.password = lines[1];
  } else {
    throw credentialsError(path, expected);
  }
  if (credentials.user.empty()) throw credentialsError(path, "the user name is empty");
  return credentials;
}

}  // namespace velk
