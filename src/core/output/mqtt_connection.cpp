/*
 * Wraps one mosquitto client for a caller that runs the network loop itself, as no library thread
 * is started here. start() configures the client and begins connecting; after that the caller
 * watches socket() and drives read(), write() and keep(). The library's callbacks store the
 * broker's answer to the connect and pass on the ids of completed messages. Failures come back as
 * text, and an empty optional means success.
 */
#include "core/output/mqtt_connection.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/output/live_payloads.h"

namespace velk {
namespace {

// A library result as text; errno is read by the caller right after the failing call.
std::string libraryError(int rc, int savedErrno) {
  // This code only says that a system call failed, and the reason is in errno; the other codes
  // have a text in the library.
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
  return mosquitto_strerror(rc);
}

}  // namespace

MqttConnection::MqttConnection(const MqttPublisherOptions& options, const LiveTopics& topics,
                               Acknowledged onAcknowledged)
    : options_(options), topics_(topics), onAcknowledged_(std::move(onAcknowledged)) {}

MqttConnection::~MqttConnection() {
  drop();
}

void MqttConnection::drop() {
  if (client_ != nullptr) mosquitto_destroy(client_);
  // Clearing the pointer makes a second drop() harmless and lets socket() answer -1.
  client_ = nullptr;
}

std::optional<std::string> MqttConnection::start(int sendMaximum) {
  // The library keeps `this` and hands it to the callbacks as `self`, so the object must stay at
  // its address while the client exists.
  client_ = mosquitto_new(options_.clientId.c_str(), /*clean_session=*/true, this);
  if (client_ == nullptr) return "cannot create an MQTT client";
  mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    static_cast<MqttConnection*>(self)->connack_ = rc;
  });
  mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
    static_cast<MqttConnection*>(self)->onAcknowledged_(mid);
  });
  // The window is the publisher's own; the library's default of 20 would hold the rest of a
  // batch back until acknowledgements come, sending it one message at a time.
  mosquitto_int_option(client_, MOSQ_OPT_SEND_MAXIMUM, sendMaximum);
  // The will travels in the connect request, so it must be set before connecting. It is retained
  // on the status topic, where the broker publishes it if the connection ends without a
  // disconnect.
  std::string offline = statusPayload(false, options_.version, std::nullopt);
  if (!options_.settings.station.empty()) offline = withStation(offline, options_.settings.station);
  mosquitto_will_set(client_, topics_.status().c_str(), static_cast<int>(offline.size()),
                     offline.data(), options_.settings.qos, /*retain=*/true);
  if (options_.settings.credentials) {
    const MqttCredentials& credentials = *options_.settings.credentials;
    // An empty password is passed as null, which sends the user name with no password at all.
    mosquitto_username_pw_set(
        client_, credentials.user.c_str(),
        credentials.password.empty() ? nullptr : credentials.password.c_str());
  }
  if (options_.settings.tls) {
    const std::string& caFile = options_.settings.caFile;
    // Exactly one source of CA certificates is given: the configured file, or the system's
    // directory when no file is set.
    const int rc =
        mosquitto_tls_set(client_, caFile.empty() ? nullptr : caFile.c_str(),
                          caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return "cannot set up TLS: " + libraryError(rc, errno);
  }
  // -1 stands for no answer yet, 0 is acceptance and a positive code a refusal. The reset keeps
  // read() from reporting the refusal of an earlier connection.
  connack_ = -1;
  // Success means only that connecting has begun; the broker's verdict arrives later, through
  // read().
  const int rc = mosquitto_connect_async(client_, options_.settings.host.c_str(),
                                         options_.settings.port, options_.keepAliveSeconds);
  const int savedErrno = errno;
  if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, savedErrno);
  return std::nullopt;
}

int MqttConnection::socket() const {
  return client_ != nullptr ? mosquitto_socket(client_) : -1;
}

bool MqttConnection::wantsToWrite() const {
  return mosquitto_want_write(client_);
}

MqttConnection::Publish MqttConnection::publish(const std::string& topic, std::string_view payload,
                                                bool retain) {
  Publish result;
  const int rc =
      mosquitto_publish(client_, &result.mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), options_.settings.qos, retain);
  const int savedErrno = errno;
  // True means the library took the message, not that the broker has it. Completion is reported
  // later through the callback, under the same mid.
  result.handedOver = rc == MOSQ_ERR_SUCCESS;
  if (!result.handedOver) result.error = libraryError(rc, savedErrno);
  return result;
}

// While corked, the kernel holds back partly filled segments, so a batch of small messages shares
// packets; uncorking sends what remains. Returns false when there is no socket or the option is
// refused.
bool MqttConnection::cork(bool on) {
  const int socket = mosquitto_socket(client_);
  const int value = on ? 1 : 0;
  return socket >= 0 && setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0;
}

std::optional<std::string> MqttConnection::read(int packets) {
  errno = 0;  // the library stops reading at a stale EAGAIN
  const int rc = mosquitto_loop_read(client_, packets);
  const int savedErrno = errno;
  // A refused connect ends the read with a generic error; the broker's reason says more.
  if (connack_ > 0) return std::string(mosquitto_connack_string(connack_));
  if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, savedErrno);
  return std::nullopt;
}

std::optional<std::string> MqttConnection::write(int packets) {
  const int rc = mosquitto_loop_write(client_, packets);
  if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, errno);
  return std::nullopt;
}

// Does the library's timed work, such as keep-alive pings, so it has to be called regularly even
// when no data moves.
std::optional<std::string> MqttConnection::keep() {
  const int rc = mosquitto_loop_misc(client_);
  if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, errno);
  return std::nullopt;
}

void MqttConnection::disconnect() {
  mosquitto_disconnect(client_);
  // Gives the queued disconnect packet a chance to leave at once. A broker that receives it
  // discards the will, so the "offline" message is not published for this ending.
  mosquitto_loop_write(client_, 1);
}

}  // namespace velk
