// The client side of the RFB handshake, from the server's banner to the first update request:
// protocol version (3.3, 3.7 or 3.8), security type (None or VNC authentication), ClientInit and
// ServerInit, then our pixel format, our encodings and a full update request. It runs as a small
// state machine over a blocking reader, so the same code serves the socket and the tests' bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "session/vnc/rfb_stream.hpp"

namespace calv {

// Longest desktop name kept; the rest of a longer one is read and dropped.
inline constexpr std::size_t kRfbNameKept = 4096;
// Largest remote screen side accepted.
inline constexpr std::uint32_t kRfbMaxSide = 8192;

// The minor version answered to a 12-byte banner (3, 7 or 8); none when it is not RFB.
std::optional<int> rfb_choose_minor(std::string_view banner);

// The security type chosen among those offered (1 None, 2 VNC authentication), or the text
// saying none of them is supported.
Result<std::uint8_t> rfb_choose_security(std::span<const std::uint8_t> offered, bool have_password);

// "Connexion interrompue : {}", for a failed read or write outside rectangle decoding.
std::string vnc_io_error_text(std::string_view error);

// "Taille d'écran VNC refusée ({} × {})" when a side is outside 1..8192.
std::optional<std::string> rfb_check_screen_size(std::uint32_t width, std::uint32_t height);

struct RfbServerInit {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::string name;  // at most 4,096 bytes of the server's name, invalid UTF-8 replaced
};

class RfbHandshake {
 public:
  enum class State { Version, Security, Authentication, SecurityResult, Initialisation, Done };

  // `password` is only read during run().
  RfbHandshake(RfbReader& in, RfbSink& out, std::string_view password)
      : in_(in), out_(out), password_(password) {}

  // Runs every state in turn; the failure is the text that ends the session.
  Result<RfbServerInit> run();

  State state() const { return state_; }
  int minor() const { return minor_; }
  std::uint8_t security_type() const { return type_; }

 private:
  Result<void> version();
  Result<void> security();
  Result<void> authenticate();
  Result<void> security_result();
  Result<void> initialise();
  Result<void> send(std::span<const std::uint8_t> bytes);

  RfbReader& in_;
  RfbSink& out_;
  std::string_view password_;
  State state_ = State::Version;
  int minor_ = 3;
  std::uint8_t type_ = 0;
  RfbServerInit init_;
};

}  // namespace calv
