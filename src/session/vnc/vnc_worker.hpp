// The worker thread of a VNC session: connects, runs the handshake, publishes the first frame,
// then decodes server messages until the connection fails. A writer thread sends the client
// messages queued on the input channel. The worker reports only through VncEvent messages and
// repaint requests; pixels go through VncShared.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "session/vnc/vnc_shared.hpp"

namespace calv {

struct VncAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0;
};

// Host and port to addresses in the resolver's order; the failure is the resolver's text.
using VncResolver = std::function<Result<std::vector<VncAddress>>(const std::string& host, std::uint16_t port)>;
Result<std::vector<VncAddress>> vnc_resolve_system(const std::string& host, std::uint16_t port);

struct VncConnectOptions {
  std::chrono::milliseconds connect_timeout{8000};  // per address
  VncResolver resolve = vnc_resolve_system;
};

// What the worker receives, by value, when it starts.
struct VncWorkerArgs {
  std::string host;
  std::uint16_t port = 0;
  SecretString password;  // only its bytes count; wiped once the handshake is over
  std::shared_ptr<VncShared> shared;
  Sender<VncEvent> events;
  std::shared_ptr<Waker> waker;  // repaint requests only; may be null
  std::shared_ptr<VncSocketSlot> socket_slot;
  Receiver<VncMessage> input_rx;  // handed to the writer thread
  Sender<VncMessage> input_tx;    // the worker's own update requests
  VncConnectOptions options;
};

// Body of the worker thread: vnc_connect, then VncEvent::Ended with its failure text (or
// "Session terminée") and a repaint request.
void vnc_thread(VncWorkerArgs args);

// The client proper; in practice it returns only by failure.
Result<void> vnc_connect(VncWorkerArgs& args);

// Sends the queued messages one by one until a send fails or every sender is gone, then closes
// its socket. Silent: the reading side notices a broken connection.
void vnc_writer_thread(Receiver<VncMessage> input, UniqueFd socket);

// The interface's ends of a started worker.
struct VncWorkerHandles {
  std::shared_ptr<VncShared> shared;
  std::shared_ptr<VncSocketSlot> socket_slot;
  Receiver<VncEvent> events;
  Sender<VncMessage> input;
};

// Makes the shared buffer, the socket slot and both channels (unbounded), and starts the worker
// detached. When the thread cannot be started, the events already hold its Ended text.
VncWorkerHandles vnc_start_worker(std::string host, std::uint16_t port, SecretString password,
                                  std::shared_ptr<Waker> waker, VncConnectOptions options = {});

}  // namespace calv
