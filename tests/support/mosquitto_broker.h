#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace velk::test {

// A real MQTT broker for a test: its own config on a free loopback port, in a directory of its
// own, stopped and removed when the test ends. Tests call VELK_SKIP_WITHOUT_MOSQUITTO() first.
class MosquittoBroker {
 public:
  // The broker's program: $VELK_MOSQUITTO, else Debian's place, else the PATH.
  static std::optional<std::string> program() {
    if (const char* chosen = std::getenv("VELK_MOSQUITTO"); chosen != nullptr && *chosen != 0)
      return std::string(chosen);
    if (access("/usr/sbin/mosquitto", X_OK) == 0) return std::string("/usr/sbin/mosquitto");
    if (const char* path = std::getenv("PATH"); path != nullptr) {
      std::stringstream folders(path);
      std::string folder;
      while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/mosquitto";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
      }
    }
    return std::nullopt;
  }

  // Lines added to the config (for example "allow_anonymous false" replaces the default).
  explicit MosquittoBroker(std::string extraConfig = {}) : extraConfig_(std::move(extraConfig)) {
    char pattern[] = "/tmp/velk-broker-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a broker folder");
    folder_ = pattern;
    // Started as root, the broker runs as its own user: it must still write its session store.
    chmod(folder_.c_str(), 0777);
    // A port taken between choosing and binding makes the broker exit: choose again.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = freeLoopbackPort();
      start();
    }
    if (pid_ < 0) throw std::runtime_error("mosquitto did not start: " + log());
  }

  ~MosquittoBroker() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  int port() const { return port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  bool running() const { return pid_ > 0; }

  // Stops the broker as an operator would (it saves its persistent sessions) and waits for it.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  // Starts the broker on the same port and config; returns when it accepts connections. On
  // failure the broker is not running (see log()).
  void start() {
    if (pid_ > 0) return;
    const std::string config = folder_ + "/mosquitto.conf";
    {
      std::ofstream file(config);
      file << "listener " << port_ << " 127.0.0.1\n";
      if (extraConfig_.find("allow_anonymous") == std::string::npos)
        file << "allow_anonymous true\n";
      file << "persistence true\n"
           << "persistence_location " << folder_ << "/\n"
           << "max_queued_messages 0\n"
           << extraConfig_ << "\n";
    }
    const std::string logPath = folder_ + "/broker.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string binary = program().value_or("mosquitto");
    std::string arg0 = "mosquitto", arg1 = "-c";
    std::string arg2 = config;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it exited: the port was taken or the config is wrong
        return;
      }
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
  }

  std::string log() const {
    std::ifstream file(folder_ + "/broker.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // A loopback port nobody listens on at the moment.
  static int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

 private:
  bool accepts() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  std::string extraConfig_;
  std::string folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace velk::test

#define VELK_SKIP_WITHOUT_MOSQUITTO()                                                        \
  if (!::velk::test::MosquittoBroker::program())                                             \
  GTEST_SKIP() << "the MQTT broker 'mosquitto' is not installed (Debian package mosquitto; " \
                  "scripts/install-deps.sh installs it)"
