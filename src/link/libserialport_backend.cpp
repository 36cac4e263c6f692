/*
 * Looks up serial ports through libserialport, copying out names for a listing and wrapping a
 * found port in a handle that then owns it.
 */
#include "link/libserialport_backend.h"

#include "link/libserialport_port.h"

namespace velk {

std::vector<std::string> LibSerialPortBackend::listPortNames() {
  sp_port** list = nullptr;
  const sp_return result = sp_list_ports(&list);
  if (result < 0) throw PortError(serialPortErrorText("sp_list_ports", result));
  std::vector<std::string> names;
  for (sp_port** entry = list; *entry != nullptr; ++entry) {
    names.emplace_back(sp_get_port_name(*entry));
  }
  // The names were copied into strings above because freeing the list also frees its ports and
  // their text.
  sp_free_port_list(list);
  return names;
}

std::shared_ptr<PortHandle> LibSerialPortBackend::portByName(const std::string& name) {
  sp_port* port = nullptr;
  const sp_return result = sp_get_port_by_name(name.c_str(), &port);
  if (result < 0) throw PortError(serialPortErrorText("sp_get_port_by_name " + name, result));
  return std::make_shared<LibSerialPortPort>(name, port);
}

}  // namespace velk
