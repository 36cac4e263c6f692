/*
 * Checks the way from command-line arguments to finished MQTT settings. The resolve helper feeds
 * arguments to takeMqttOption one by one, which collects raw text, and then hands that text and an
 * environment lookup to resolveMqttSettings, which validates it. The result holds settings, or an
 * error line, or neither when no broker was asked for. Tests use a temporary folder for credential
 * and CA files and a map in place of the real environment, so nothing set on the machine affects
 * them.
 */
#include "core/output/mqtt_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace velk {
namespace {

// Put into URLs, files and the environment below, then searched for in every error line. It has to
// be a text that no message would contain by chance.
constexpr const char* kPassword = "hunter2-Secret";

// A folder with files for one test, removed at its end.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velk-mqtt-options-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Binary mode writes CR, LF and NUL bytes as given, and an existing file
    // of that name is replaced.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Creates nothing, so it can name a file that doesn't exist. An empty name gives the folder
  // itself.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
  // The lookup owns the map, so it stays valid after this function returns. An unset name gives
  // nullopt, which differs from a variable set to an empty text.
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Runs the same kind of loop as a command: a taken option leaves i on its value, and ++i then
// steps to the next option. The first argument that is incomplete or not an MQTT option ends the
// run with an error. The default environment is empty.
MqttSettingsResult resolve(const std::vector<std::string>& args,
                           const EnvironmentLookup& environment = environmentOf({})) {
  MqttOptionText text;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const MqttOptionMatch match = takeMqttOption(args, i, text, error);
    if (match == MqttOptionMatch::MissingValue) return {std::nullopt, error};
    if (match == MqttOptionMatch::NotMqtt) return {std::nullopt, "not ours: " + args[i]};
  }
  return resolveMqttSettings(text, environment);
}

// Output that was never asked for is not a failure, so callers must look at the error text as well
// as at the absent settings.
TEST(MqttOptions, NoUrlMeansNoOutput) {
  const MqttSettingsResult result = resolve({});
  EXPECT_FALSE(result.settings);
  EXPECT_EQ(result.error, "");
}

TEST(MqttOptions, LeavesOtherOptionsToTheCommand) {
  const std::vector<std::string> args = {"--csv", "out.csv", "--mqtt", "mqtt://h"};
  MqttOptionText text;
  std::string error;
  std::size_t i = 0;
  EXPECT_EQ(takeMqttOption(args, i, text, error), MqttOptionMatch::NotMqtt);
  // The index must not move for a foreign option, so that the command can read it itself.
  EXPECT_EQ(i, 0u);
  i = 2;
  EXPECT_EQ(takeMqttOption(args, i, text, error), MqttOptionMatch::Taken);
  // The index now stands on the value, not behind it; the caller's own increment does the last
  // step.
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(text.url, "mqtt://h");
}

TEST(MqttOptions, ReadsBrokerAddresses) {
  // Without a port the scheme decides: 1883 for plain, 8883 for TLS. The scheme may be in capitals
  // and comes back in lower case. IPv6 brackets are dropped from the host, but return in the
  // broker text, where they keep the address apart from the port. One trailing slash is allowed.
  const struct {
    const char* url;
    const char* host;
    int port;
    bool tls;
    const char* brokerText;
  } cases[] = {
      {"mqtt://localhost", "localhost", 1883, false, "mqtt://localhost:1883"},
      {"mqtt://broker.site:1884/", "broker.site", 1884, false, "mqtt://broker.site:1884"},
      {"MQTT://10.0.0.5:65535", "10.0.0.5", 65535, false, "mqtt://10.0.0.5:65535"},
      {"mqtts://broker.site", "broker.site", 8883, true, "mqtts://broker.site:8883"},
      {"mqtt://[::1]:1999", "::1", 1999, false, "mqtt://[::1]:1999"},
      {"mqtts://[fe80::1]", "fe80::1", 8883, true, "mqtts://[fe80::1]:8883"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const MqttSettingsResult result = resolve({"--mqtt", c.url});
    ASSERT_TRUE(result.settings) << result.error;
    EXPECT_EQ(result.settings->host, c.host);
    EXPECT_EQ(result.settings->port, c.port);
    EXPECT_EQ(result.settings->tls, c.tls);
    EXPECT_EQ(result.settings->brokerText(), c.brokerText);
    // These are the defaults when only the URL is given. The empty prefix means that none was
    // chosen.
    EXPECT_EQ(result.settings->qos, 1);
    EXPECT_EQ(result.settings->prefix, "");
    EXPECT_FALSE(result.settings->credentials);
  }
}

TEST(MqttOptions, ReadsPrefixQosAndCaFile) {
  Folder folder;
  // This lone header line is enough here, since the settings are resolved without a full
  // certificate.
  const std::string ca = folder.file("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  const MqttSettingsResult result = resolve(
      {"--mqtt", "mqtts://b", "--mqtt-ca", ca, "--mqtt-prefix", "plant/hall 2", "--mqtt-qos", "0"});
  ASSERT_TRUE(result.settings) << result.error;
  EXPECT_EQ(result.settings->caFile, ca);
  EXPECT_EQ(result.settings->prefix, "plant/hall 2");
  EXPECT_EQ(result.settings->qos, 0);
}

TEST(MqttOptions, ReadsCredentialsFromAFileBeforeTheEnvironment) {
  Folder folder;
  // The environment holds a complete login in every round, so a case passes only if the file wins.
  const auto environment =
      environmentOf({{"VELK_MQTT_USER", "envuser"}, {"VELK_MQTT_PASSWORD", "envpass"}});
  // On a single line the first colon splits, so "velk:pa:ss" gives the password "pa:ss". On two
  // lines the line break splits, and a colon in the second line belongs to the password. Line
  // ends, with or without CR, are not part of either value. An empty password is accepted, while
  // an empty user is refused in the test below.
  const struct {
    const char* name;
    std::string content;
    const char* user;
    const char* password;
  } cases[] = {
      {"one line", "velk:pa:ss\n", "velk", "pa:ss"},
      {"two lines", "velk\npa:ss\n", "velk", "pa:ss"},
      {"CRLF and trailing blank lines", "velk\r\npw\r\n\r\n\n", "velk", "pw"},
      {"no final newline", "velk:pw", "velk", "pw"},
      {"empty password", "velk:", "velk", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the same file, so the path stays the same and only the content
    // changes.
    const std::string file = folder.file("credentials", c.content);
    const MqttSettingsResult result =
        resolve({"--mqtt", "mqtt://b", "--mqtt-credentials", file}, environment);
    ASSERT_TRUE(result.settings) << result.error;
    // This must stop the test, because the next lines dereference the optional.
    ASSERT_TRUE(result.settings->credentials);
    EXPECT_EQ(result.settings->credentials->user, c.user);
    EXPECT_EQ(result.settings->credentials->password, c.password);
  }
  // Without a credentials file the same environment is used.
  const MqttSettingsResult fromEnvironment = resolve({"--mqtt", "mqtt://b"}, environment);
  ASSERT_TRUE(fromEnvironment.settings);
  ASSERT_TRUE(fromEnvironment.settings->credentials);
  EXPECT_EQ(fromEnvironment.settings->credentials->user, "envuser");
  EXPECT_EQ(fromEnvironment.settings->credentials->password, "envpass");
}

// Every bad setting gives one line that says what is wrong, and no line ever holds the password,
// wherever the password was put.
TEST(MqttOptions, BadSettingsGiveOneClearLineWithoutThePassword) {
  Folder folder;
  const std::string pw = kPassword;
  const std::string ca = folder.file("ca.pem", "x");
  // Several of these files hold the password in a form that can't be accepted, so an error that
  // quoted the file's content would reveal it.
  const std::string threeLines = folder.file("three", "velk\n" + pw + "\nmore\n");
  const std::string noColon = folder.file("nocolon", pw + "\n");
  const std::string emptyUser = folder.file("emptyuser", ":" + pw + "\n");
  // The NUL is appended as a one-character string, since a NUL in a literal would end the text
  // there.
  const std::string withNul = folder.file("nul", "velk:" + pw + std::string(1, '\0'));
  // The password sits behind 10,000 filler characters, in a file that must be refused for its
  // length.
  const std::string huge = folder.file("huge", "velk:" + std::string(10000, 'x') + pw);
  const std::string emptyFile = folder.file("empty", "");
  // The message is only a fragment that the error must contain. Ports are tried at both edges, 0
  // and 65536, and with a number too long for common integer types, which must be refused and not
  // wrap around. Empty prefix levels are tried at the start, in the middle and at the end.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string message;
  } cases[] = {
      {"unknown scheme", {"--mqtt", "http://b"}, {}, "--mqtt: unknown scheme 'http'"},
      {"no scheme", {"--mqtt", "broker:1883"}, {}, "expected mqtt://host[:port]"},
      {"password in the URL", {"--mqtt", "mqtt://velk:" + pw + "@b"}, {}, "must not hold a user"},
      {"password in an unknown scheme's URL",
       {"--mqtt", "http://velk:" + pw + "@b"},
       {},
       "unknown scheme"},
      {"password in a URL without scheme", {"--mqtt", "velk:" + pw + "@b"}, {}, "expected mqtt"},
      {"no host", {"--mqtt", "mqtt://:1883"}, {}, "has no host"},
      {"bad port", {"--mqtt", "mqtt://b:http"}, {}, "port 'http' is not a number"},
      {"port zero", {"--mqtt", "mqtt://b:0"}, {}, "port '0'"},
      {"port too big", {"--mqtt", "mqtt://b:65536"}, {}, "port '65536'"},
      {"huge port", {"--mqtt", "mqtt://b:99999999999999999999"}, {}, "is not a number"},
      {"empty port", {"--mqtt", "mqtt://b:"}, {}, "has an empty port"},
      {"path", {"--mqtt", "mqtt://b/velk/x"}, {}, "give the topic prefix with --mqtt-prefix"},
      {"IPv6 without brackets", {"--mqtt", "mqtt://::1"}, {}, "in brackets"},
      {"unclosed bracket", {"--mqtt", "mqtt://[::1"}, {}, "unclosed"},
      {"space in host", {"--mqtt", "mqtt://a b"}, {}, "space or control character"},
      {"missing CA file",
       {"--mqtt", "mqtts://b", "--mqtt-ca", folder.path("none.pem")},
       {},
       "--mqtt-ca: cannot read the CA file"},
      {"CA folder", {"--mqtt", "mqtts://b", "--mqtt-ca", folder.path("")}, {}, "cannot read"},
      {"CA without TLS", {"--mqtt", "mqtt://b", "--mqtt-ca", ca}, {}, "mqtts:// only"},
      {"qos 2", {"--mqtt", "mqtt://b", "--mqtt-qos", "2"}, {}, "--mqtt-qos: expected 0 or 1"},
      {"qos word", {"--mqtt", "mqtt://b", "--mqtt-qos", "one"}, {}, "expected 0 or 1"},
      {"wildcard prefix", {"--mqtt", "mqtt://b", "--mqtt-prefix", "a/+/b"}, {}, "wildcard"},
      {"hash prefix", {"--mqtt", "mqtt://b", "--mqtt-prefix", "a/#"}, {}, "wildcard"},
      {"empty prefix", {"--mqtt", "mqtt://b", "--mqtt-prefix", ""}, {}, "prefix is empty"},
      {"leading slash", {"--mqtt", "mqtt://b", "--mqtt-prefix", "/a"}, {}, "empty level"},
      {"trailing slash", {"--mqtt", "mqtt://b", "--mqtt-prefix", "a/"}, {}, "empty level"},
      {"double slash", {"--mqtt", "mqtt://b", "--mqtt-prefix", "a//b"}, {}, "empty level"},
      {"control in prefix", {"--mqtt", "mqtt://b", "--mqtt-prefix", "a\tb"}, {}, "control"},
      {"prefix without URL", {"--mqtt-prefix", "a"}, {}, "--mqtt-prefix needs --mqtt URL"},
      {"credentials without URL", {"--mqtt-credentials", threeLines}, {}, "needs --mqtt URL"},
      {"missing value", {"--mqtt", "mqtt://b", "--mqtt-qos"}, {}, "--mqtt-qos needs a value"},
      {"unreadable credentials",
       {"--mqtt", "mqtt://b", "--mqtt-credentials", folder.path("none")},
       {},
       "--mqtt-credentials: " + folder.path("none") + ": cannot open it"},
      {"credentials on three lines",
       {"--mqtt", "mqtt://b", "--mqtt-credentials", threeLines},
       {},
       "expected \"user:password\""},
      {"password alone", {"--mqtt", "mqtt://b", "--mqtt-credentials", noColon}, {}, "expected"},
      {"empty credentials file",
       {"--mqtt", "mqtt://b", "--mqtt-credentials", emptyFile},
       {},
       "expected"},
      {"empty user", {"--mqtt", "mqtt://b", "--mqtt-credentials", emptyUser}, {}, "user name"},
      {"NUL byte", {"--mqtt", "mqtt://b", "--mqtt-credentials", withNul}, {}, "NUL byte"},
      {"huge file", {"--mqtt", "mqtt://b", "--mqtt-credentials", huge}, {}, "too long"},
      {"password without user",
       {"--mqtt", "mqtt://b"},
       {{"VELK_MQTT_PASSWORD", pw}},
       "VELK_MQTT_PASSWORD is set but VELK_MQTT_USER is not"},
  };
  // The checks don't stop the loop, so one run reports every failing case under its name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MqttSettingsResult result = resolve(c.args, environmentOf(c.environment));
    EXPECT_FALSE(result.settings);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    // Holds for every case, also for those where the password was never passed in.
    EXPECT_EQ(result.error.find(pw), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace velk
