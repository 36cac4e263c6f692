#pragma once

#include <optional>
#include <string>

namespace velk {

// A user name and password for the broker. They come from a file or the environment, never from
// the command line, and no message ever prints the password: nothing here formats it.
struct MqttCredentials {
  std::string user;
  std::string password;  // may be empty: a user name alone
};

// Where and how the live output is published, checked and complete.
struct MqttSettings {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string caFile;  // TLS: the certificate authority file; empty: the system's authorities
  std::string prefix;  // empty: made from the capture's or receiver's name
  int qos = 1;
  std::optional<MqttCredentials> credentials;
  // This station's name among several on one broker (--station): written into every payload as
  // "station", and the topics' prefix "velk/<station>" when no prefix is given. Empty: none.
  std::string station;

  // "mqtt://host:port" or "mqtts://host:port", for messages: never names the credentials.
  std::string brokerText() const;
};

}  // namespace velk
