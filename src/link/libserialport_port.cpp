/*
 * Drives one serial port through libserialport, from opening and line settings to reading what
 * arrives. open stores a failure in openFailure_ instead of throwing, and configure, called next,
 * throws it. mutex_ covers open, configure, isOpen, close and the read, but waitAndRead lets go of
 * it during the wait so that close can get in.
 */
#include "link/libserialport_port.h"

#include "link/tty_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace velk {
namespace {

// libserialport gives null for a detail a port does not have; other text is copied, so the result
// outlives the port.
std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Throws the failure of one libserialport call as a PortError.
void check(sp_return result, const char* what) {
  if (result < 0) throw PortError(serialPortErrorText(what, result));
}

}  // namespace

std::string serialPortErrorText(const std::string& what, sp_return result) {
  switch (result) {
    case SP_ERR_ARG:
      return what + ": invalid argument";
    case SP_ERR_MEM:
      return what + ": out of memory";
    case SP_ERR_SUPP:
      return what + ": not supported";
    case SP_ERR_FAIL: {
      // Read first: the code comes from errno, which a later call may overwrite.
      const int error = sp_last_error_code();
      char* message = sp_last_error_message();
      std::string text = what + ": " + (message != nullptr ? message : "failed");
      sp_free_error_message(message);
      if (error == EACCES || error == EPERM) text += kDialoutHint;
      return text;
    }
    default:
      return what + ": error " + std::to_string(static_cast<int>(result));
  }
}

LibSerialPortPort::LibSerialPortPort(std::string name, sp_port* port)
    : name_(std::move(name)), port_(port) {}

// sp_free_port leaves an open port open, so it is closed first. No lock is taken: a running
// PortReader shares ownership of the port, so this cannot run during its wait.
LibSerialPortPort::~LibSerialPortPort() {
  if (events_ != nullptr) sp_free_event_set(events_);
  if (isOpenLocked()) sp_close(port_);
  sp_free_port(port_);
}

std::optional<std::string> LibSerialPortPort::usbProduct() const {
  return optionalText(sp_get_port_usb_product(port_));
}

std::optional<std::string> LibSerialPortPort::usbSerial() const {
  return optionalText(sp_get_port_usb_serial(port_));
}

std::optional<PortHandle::UsbIds> LibSerialPortPort::usbIds() const {
  int vendor = 0;
  int product = 0;
  // A port that is not USB and a USB port without ids both give nothing, rather than ids of 0.
  if (sp_get_port_transport(port_) != SP_TRANSPORT_USB ||
      sp_get_port_usb_vid_pid(port_, &vendor, &product) != SP_OK)
    return std::nullopt;
  return UsbIds{vendor, product};
}

std::optional<std::string> LibSerialPortPort::usbManufacturer() const {
  return optionalText(sp_get_port_usb_manufacturer(port_));
}

void LibSerialPortPort::open() {
  std::lock_guard lock(mutex_);
  const sp_return result = sp_open(port_, SP_MODE_READ_WRITE);
  // Success stores an empty string, which clears the failure of an earlier try.
  openFailure_ = result < 0 ? serialPortErrorText("sp_open " + name_, result) : std::string();
}

void LibSerialPortPort::configure() {
  std::lock_guard lock(mutex_);
  if (!isOpenLocked() && !openFailure_.empty()) throw PortError(openFailure_);
  sp_port_config* config = nullptr;
  check(sp_new_config(&config), "sp_new_config");
  // Owns the configuration from here, whatever happens below.
  std::unique_ptr<sp_port_config, void (*)(sp_port_config*)> owner(config, sp_free_config);
  // The order matters: the flow-control call comes last and overrides what the four line calls
  // before it set, exactly as the receiver expects.
  check(sp_set_config_baudrate(config, 9600), "sp_set_config_baudrate");
  check(sp_set_config_bits(config, 8), "sp_set_config_bits");
  check(sp_set_config_stopbits(config, 1), "sp_set_config_stopbits");
  check(sp_set_config_parity(config, SP_PARITY_NONE), "sp_set_config_parity");
  check(sp_set_config_rts(config, SP_RTS_FLOW_CONTROL), "sp_set_config_rts");
  check(sp_set_config_cts(config, SP_CTS_FLOW_CONTROL), "sp_set_config_cts");
  check(sp_set_config_dsr(config, SP_DSR_FLOW_CONTROL), "sp_set_config_dsr");
  check(sp_set_config_dtr(config, SP_DTR_FLOW_CONTROL), "sp_set_config_dtr");
  // For RTSCTS libserialport keeps flow control on RTS and CTS, sets DSR to ignored and turns DTR
  // from flow control to plainly on.
  check(sp_set_config_flowcontrol(config, SP_FLOWCONTROL_RTSCTS), "sp_set_config_flowcontrol");
  // The calls above only fill in config; the port changes here, so a failure before this leaves
  // its settings untouched.
  check(sp_set_config(port_, config), "sp_set_config");
}

bool LibSerialPortPort::isOpen() const {
  std::lock_guard lock(mutex_);
  return isOpenLocked();
}

// The caller holds mutex_, which is not recursive: configure would deadlock if it called isOpen
// instead. A closed port has a negative handle.
bool LibSerialPortPort::isOpenLocked() const {
  int handle = -1;
  return sp_get_port_handle(port_, &handle) == SP_OK && handle >= 0;
}

void LibSerialPortPort::close() {
  std::lock_guard lock(mutex_);
  check(sp_close(port_), "sp_close");
}

ReadOutcome LibSerialPortPort::waitAndRead(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    if (events_ == nullptr) {
      sp_return result = sp_new_event_set(&events_);
      if (result == SP_OK) result = sp_add_port_events(events_, port_, SP_EVENT_RX_READY);
      if (result < 0) return {{}, serialPortErrorText("sp_add_port_events", result)};
    }
  }
  // The wait runs unlocked; a wait that fails is told apart by the query below, which is where a
  // port that went away or was closed reports its error.
  // A zero timeout would make sp_wait block for good.
  sp_wait(events_, static_cast<unsigned int>(std::max<std::int64_t>(timeout.count(), 1)));
  // close may have run during the wait, so the port's state is asked afresh under the lock.
  std::lock_guard lock(mutex_);
  const int waiting = sp_input_waiting(port_);
  if (waiting < 0) {
    return {{}, serialPortErrorText("sp_input_waiting", static_cast<sp_return>(waiting))};
  }
  ReadOutcome outcome;
  if (waiting == 0) return outcome;
  // Sized to the count, then cut to what was read: with 12 bytes waiting and 9 read, it ends at 9.
  // Bytes arriving after the count stay for the next call.
  outcome.bytes.resize(static_cast<std::size_t>(waiting));
  const int got = sp_nonblocking_read(port_, outcome.bytes.data(), outcome.bytes.size());
  if (got < 0) return {{}, serialPortErrorText("sp_nonblocking_read", static_cast<sp_return>(got))};
  outcome.bytes.resize(static_cast<std::size_t>(got));
  return outcome;
}

}  // namespace velk
