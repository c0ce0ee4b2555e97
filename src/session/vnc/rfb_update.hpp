// The server-message loop: frame-buffer updates decoded into the worker's frame and published
// into the shared buffer, an incremental update request after each update, and the other server
// messages read past.
#pragma once

#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "session/vnc/rfb_frame.hpp"
#include "session/vnc/rfb_stream.hpp"
#include "session/vnc/vnc_shared.hpp"

namespace calv {

// "Connexion VNC interrompue ({})", for a failed read inside an update.
std::string vnc_error_text(std::string_view error);

// Decodes one FramebufferUpdate after its padding byte. The value tells whether a DesktopSize
// rectangle replaced the frame; the failure is the text that ends the session.
Result<bool> read_framebuffer_update(RfbReader& in, WorkerFrame& f);

// Copies what changed in the worker's frame into the shared buffer (all of it after a size
// change) and widens the shared dirty rectangle. False when nothing had changed.
bool vnc_publish(WorkerFrame& f, VncShared& shared, bool resized);

// Runs until the stream fails; returns the text that ends the session. `waker` may be null.
std::string rfb_message_loop(RfbReader& in, WorkerFrame& f, VncShared& shared, Sender<VncMessage>& input,
                             Waker* waker);

}  // namespace calv
