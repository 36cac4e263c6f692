// The watch's subscription on a real broker on loopback: what it receives, what it says when it
// cannot connect, and credentials that never appear in what it says.
#include "core/watch/mqtt_watch_client.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/mosquitto_broker.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using Kind = MqttWatchClient::Incoming::Kind;

WatchAddress addressOf(int port, std::optional<MqttCredentials> credentials = std::nullopt) {
  WatchAddress address;
  address.broker.host = "127.0.0.1";
  address.broker.port = port;
  address.broker.credentials = std::move(credentials);
  address.prefix = "velk";
  return address;
}

// Everything the client hands over within `timeout`, until `done` holds.
std::vector<MqttWatchClient::Incoming> collect(
    MqttWatchClient& client,
    const std::function<bool(const std::vector<MqttWatchClient::Incoming>&)>& done,
    std::chrono::milliseconds timeout = 10s) {
  std::vector<MqttWatchClient::Incoming> all;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && !done(all)) {
    for (auto& item : client.take()) all.push_back(std::move(item));
    std::this_thread::sleep_for(10ms);
  }
  return all;
}

void publishRetained(int port, const std::string& topic, const std::string& payload) {
  mosquitto* client = mosquitto_new(nullptr, true, nullptr);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 10), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, true),
            MOSQ_ERR_SUCCESS);
  for (int i = 0; i < 20; ++i) mosquitto_loop(client, 20, 1);
  mosquitto_disconnect(client);
  mosquitto_destroy(client);
}

bool hasMessage(const std::vector<MqttWatchClient::Incoming>& all, const std::string& topic) {
  for (const auto& item : all)
    if (item.kind == Kind::Message && item.topic == topic) return true;
  return false;
}

TEST(MqttWatchClient, ReceivesEveryTopicUnderThePrefixRetainedOnesIncluded) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  mosquitto_lib_init();
  test::MosquittoBroker broker;
  publishRetained(broker.port(), "velk/S1/anchors", R"({"anchors":[]})");
  publishRetained(broker.port(), "other/S1/anchors", R"({"anchors":[]})");
  MqttWatchClient client(addressOf(broker.port()));
  const auto all =
      collect(client, [](const auto& all) { return hasMessage(all, "velk/S1/anchors"); });
  ASSERT_TRUE(hasMessage(all, "velk/S1/anchors"));
  EXPECT_FALSE(hasMessage(all, "other/S1/anchors"));
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(all.front().kind, Kind::Connected);
  EXPECT_EQ(all.front().payload, "watch: connected to " + broker.url() + "/velk");
}

TEST(MqttWatchClient, ABrokerThatIsNotThereIsSaidOnceAndTriedAgain) {
  const int port = test::MosquittoBroker::freeLoopbackPort();
  MqttWatchClient client(addressOf(port));
  std::this_thread::sleep_for(1200ms);  // several attempts
  const auto all = client.take();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].kind, Kind::Line);
  EXPECT_EQ(all[0].payload, "watch: cannot connect to mqtt://127.0.0.1:" + std::to_string(port) +
                                ": Connection refused; trying again");
  EXPECT_FALSE(client.connected());
}

TEST(MqttWatchClient, CredentialsAreUsedAndNeverSaid) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  if (std::system("command -v mosquitto_passwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mosquitto_passwd (Debian package mosquitto) is not installed";
  mosquitto_lib_init();
  char pattern[] = "/tmp/velk-watch-passwd-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string passwords = folder + "/passwords";
  const std::string password = "pw-Do-Not-Show-42";
  ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + passwords + " watcher " + password +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  chmod(folder.c_str(), 0755);
  chmod(passwords.c_str(), 0644);  // the broker may run as its own user
  {
    test::MosquittoBroker broker("allow_anonymous false\npassword_file " + passwords + "\n");
    {
      MqttWatchClient wrong(addressOf(broker.port(), MqttCredentials{"watcher", "wrong-pw"}));
      const auto refused = collect(wrong, [](const auto& all) { return !all.empty(); });
      ASSERT_FALSE(refused.empty());
      EXPECT_NE(refused[0].payload.find("not authori"), std::string::npos) << refused[0].payload;
      EXPECT_EQ(refused[0].payload.find("wrong-pw"), std::string::npos);
    }
    MqttWatchClient right(addressOf(broker.port(), MqttCredentials{"watcher", password}));
    const auto all = collect(right, [](const auto& all) { return !all.empty(); });
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].kind, Kind::Connected) << all[0].payload;
    EXPECT_EQ(broker.log().find(password), std::string::npos);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velk
