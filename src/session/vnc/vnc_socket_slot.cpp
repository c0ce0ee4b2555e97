/*
 * Cuts a connection from another thread; shutdown reaches every duplicate of the socket, unlike
 * closing one descriptor.
 */
#include <sys/socket.h>

#include "session/vnc/vnc_shared.hpp"

namespace calv {

void vnc_close_socket_slot(VncSocketSlot& slot) {
  std::lock_guard lock(slot.mu);
  slot.closed = true;
  if (slot.socket) {
    ::shutdown(slot.socket.get(), SHUT_RDWR);
    slot.socket.reset();
  }
}

}  // namespace calv
