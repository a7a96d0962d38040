#include "platform/serial_port_by_name.h"

#include "platform/network_port_name.h"

namespace brivet {

bool SerialPortByName::open(std::string_view path) {
  active_->close();
  if (is_network_port_name(path)) {
    active_ = &network_;
  } else {
    active_ = &local_;
  }
  return active_->open(path);
}

}  // namespace brivet
