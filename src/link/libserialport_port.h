#pragma once

#include <libserialport.h>

#include <mutex>
#include <string>

#include "link/port_backend.h"

namespace velk {

// One libserialport port. The reader thread waits outside the lock, so a close() from the main
// thread is never held up by a wait; it then finds the port closed at its next query, which
// reports an error and ends the reader.
class LibSerialPortPort final : public PortHandle {
 public:
  // Takes ownership of a port from sp_get_port_by_name.
  LibSerialPortPort(std::string name, sp_port* port);
  ~LibSerialPortPort() override;
  LibSerialPortPort(const LibSerialPortPort&) = delete;
  LibSerialPortPort& operator=(const LibSerialPortPort&) = delete;

  const std::string& name() const override { return name_; }
  std::optional<std::string> usbProduct() const override;
  std::optional<std::string> usbSerial() const override;
  std::optional<UsbIds> usbIds() const override;
  std::optional<std::string> usbManufacturer() const override;

  void open() override;
  void configure() override;
  bool isOpen() const override;
  void close() override;

  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override;

 private:
  bool isOpenLocked() const;

  const std::string name_;
  sp_port* const port_;
  mutable std::mutex mutex_;
  std::string openFailure_;         // why the last open failed, for the configure step
  sp_event_set* events_ = nullptr;  // the reader's, made on its first wait
};

// "<what>: <libserialport's text for the result>", the text of every libserialport failure.
std::string serialPortErrorText(const std::string& what, sp_return result);

}  // namespace velk
