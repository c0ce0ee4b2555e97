/*
 * Drains the message channel into the socket; it owns both, so returning releases them.
 */
#include "session/vnc/rfb_stream.hpp"
#include "session/vnc/vnc_worker.hpp"

namespace calv {

void vnc_writer_thread(Receiver<VncMessage> input, UniqueFd socket) {
  while (auto message = input.recv()) {
    if (!rfb_send_all(socket.get(), *message)) break;
  }
}

}  // namespace calv
