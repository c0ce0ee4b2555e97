/*
 * Opens an RFB session over a blocking reader and sink: run() calls one step per state, and each
 * step reads or writes what the protocol expects next, then sets the following state. The
 * negotiated minor version decides how the security type arrives and whether a result follows
 * None; the type decides whether a password is needed. A failed step ends the run with a text for
 * the user. On success the full update request has been sent and the stream stands at the first
 * server message.
 */
#include "session/vnc/rfb_handshake.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_des.hpp"

namespace calv {

namespace {

constexpr std::uint8_t kSecurityNone = 1;
constexpr std::uint8_t kSecurityVncAuth = 2;

// Maps the failure of a read or write to the session's text.
template <typename T>
Result<T> io(Result<T> r) {
  if (!r) return fail(vnc_io_error_text(r.error()));
  return r;
}

}  // namespace

std::string vnc_io_error_text(std::string_view error) { return fmt::format("Connexion interrompue : {}", error); }

std::optional<std::string> rfb_check_screen_size(std::uint32_t width, std::uint32_t height) {
  // The upper limit also bounds the frame buffer: 8192 x 8192 pixels of 4 bytes are 256 MiB.
  if (width >= 1 && width <= kRfbMaxSide && height >= 1 && height <= kRfbMaxSide) return std::nullopt;
  return fmt::format("Taille d'écran VNC refusée ({} × {})", width, height);
}

std::optional<int> rfb_choose_minor(std::string_view banner) {
  if (!banner.starts_with("RFB ")) return std::nullopt;
  // In "RFB 003.008\n" the minor version is the three characters at offset 8. A banner too short
  // to hold them counts as version 3, as does one with a non-digit there.
  std::string_view digits = banner.size() >= 11 ? banner.substr(8, 3) : std::string_view{};
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return 3;
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 3;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // "008" and "889" give 8, "007" gives 7 and "005" gives 3. Three digits at most are read, so the
  // number cannot overflow.
  if (number >= 8) return 8;
  return number == 7 ? 7 : 3;
}

Result<std::uint8_t> rfb_choose_security(std::span<const std::uint8_t> offered, bool have_password) {
  auto has = [&](std::uint8_t t) {
    for (auto o : offered)
      if (o == t) return true;
    return false;
  };
  // VNC authentication is also chosen without a password when None is not offered, so that
  // authenticate() can report the missing password instead of an unsupported type. Without a
  // password, [1, 2] gives 1 and [2] gives 2.
  if (has(kSecurityVncAuth) && (have_password || !has(kSecurityNone))) return kSecurityVncAuth;
  if (has(kSecurityNone)) return kSecurityNone;
  std::string list;
  for (auto o : offered) list += fmt::format("{}{}", list.empty() ? "" : ", ", o);
  return fail(fmt::format("Méthode d'authentification VNC non prise en charge (types proposés : [{}]). "
                          "Configurez une visionneuse externe dans les paramètres.",
                          list));
}

Result<void> RfbHandshake::send(std::span<const std::uint8_t> bytes) { return io(out_.write_all(bytes)); }

Result<RfbServerInit> RfbHandshake::run() {
  // A step that succeeds must have moved state_ on, or it would run again on the bytes that
  // follow.
  while (state_ != State::Done) {
    Result<void> step;
    switch (state_) {
      case State::Version: step = version(); break;
      case State::Security: step = security(); break;
      case State::Authentication: step = authenticate(); break;
      case State::SecurityResult: step = security_result(); break;
      case State::Initialisation: step = initialise(); break;
      case State::Done: break;
    }
    if (!step) return fail(step.error());
  }
  // The result is moved out of the object, so one handshake object serves for one run.
  return std::move(init_);
}

Result<void> RfbHandshake::version() {
  std::array<std::uint8_t, 12> banner{};
  if (auto r = io(in_.read_exact(banner.data(), banner.size())); !r) return r;
  std::string text = sanitize_utf8(std::string_view(reinterpret_cast<const char*>(banner.data()), banner.size()));
  auto minor = rfb_choose_minor(text);
  if (!minor) return fail("Le serveur ne parle pas le protocole VNC (RFB)");
  minor_ = *minor;
  std::string reply = fmt::format("RFB 003.00{}\n", minor_);
  if (auto r = send(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size())); !r) return r;
  state_ = State::Security;
  return {};
}

Result<void> RfbHandshake::security() {
  // In 3.3 the server imposes the type as a 32-bit number and expects no answer. From 3.7 on it
  // sends a counted list of bytes and waits for the chosen one. Either way, zero means a refusal
  // followed by its reason.
  if (minor_ == 3) {
    auto type = io(in_.read_u32_be());
    if (!type) return fail(type.error());
    if (*type == 0) return fail(fmt::format("Refusé par le serveur : {}", in_.read_rfb_string()));
    type_ = static_cast<std::uint8_t>(*type & 0xFF);
  } else {
    auto count = io(in_.read_u8());
    if (!count) return fail(count.error());
    if (*count == 0) return fail(fmt::format("Refusé par le serveur : {}", in_.read_rfb_string()));
    // The count is a single byte, so 255 entries hold the longest list.
    std::array<std::uint8_t, 255> offered{};
    if (auto r = io(in_.read_exact(offered.data(), *count)); !r) return r;
    auto chosen = rfb_choose_security(std::span(offered.data(), *count), !password_.empty());
    if (!chosen) return fail(chosen.error());
    type_ = *chosen;
    if (auto r = send(std::span(&type_, 1)); !r) return r;
  }
  state_ = State::Authentication;
  return {};
}

Result<void> RfbHandshake::authenticate() {
  if (type_ == kSecurityNone) {
    // Only 3.8 sends a security result after None. Waiting for one from an older server would
    // block, since that server is itself waiting for ClientInit.
    state_ = minor_ == 8 ? State::SecurityResult : State::Initialisation;
    return {};
  }
  // This can be reached in 3.3, where the server's type has not been through
  // rfb_choose_security().
  if (type_ != kSecurityVncAuth) return fail(fmt::format("Méthode d'authentification VNC non prise en charge ({})", type_));
  if (password_.empty()) return fail("Ce serveur VNC demande un mot de passe : renseignez-le dans l'entrée");
  std::array<std::uint8_t, 16> challenge{};
  if (auto r = io(in_.read_exact(challenge.data(), challenge.size())); !r) return r;
  auto response = vnc_des_response(password_, challenge);
  if (auto r = send(response); !r) return r;
  state_ = State::SecurityResult;
  return {};
}

Result<void> RfbHandshake::security_result() {
  auto result = io(in_.read_u32_be());
  if (!result) return fail(result.error());
  if (*result != 0) {
    // Only 3.8 follows a failure with a reason string; an empty one falls through to the general
    // text.
    if (minor_ == 8) {
      std::string reason = in_.read_rfb_string();
      if (!reason.empty()) return fail(fmt::format("Authentification refusée : {}", reason));
    }
    return fail("Authentification VNC refusée (mot de passe incorrect ?)");
  }
  state_ = State::Initialisation;
  return {};
}

Result<void> RfbHandshake::initialise() {
  const std::uint8_t shared_flag = 1;  // other viewers stay connected
  // This byte is ClientInit, and it must go first: the server answers it with the size, pixel
  // format and name read below.
  if (auto r = send(std::span(&shared_flag, 1)); !r) return r;
  auto width = io(in_.read_u16_be());
  if (!width) return fail(width.error());
  auto height = io(in_.read_u16_be());
  if (!height) return fail(height.error());
  if (auto refused = rfb_check_screen_size(*width, *height)) return fail(*refused);
  if (auto r = io(in_.discard(16)); !r) return r;  // the server's own pixel format
  auto name_len = io(in_.read_u32_be());
  if (!name_len) return fail(name_len.error());
  // The length comes from the server and can be close to 4 GiB, so only the kept part is
  // allocated. For a length of 5000, 4096 bytes are stored and 904 discarded.
  std::size_t kept = std::min<std::size_t>(*name_len, kRfbNameKept);
  std::string name(kept, '\0');
  if (auto r = io(in_.read_exact(reinterpret_cast<std::uint8_t*>(name.data()), kept)); !r) return r;
  // A longer name is legal: the rest is read, so the next byte is the first server message.
  if (auto r = io(in_.discard(*name_len - kept)); !r) return r;
  init_ = RfbServerInit{*width, *height, sanitize_utf8(name)};

  // The pixel format and encodings go before the update request, so that the first rectangles
  // already come in the layout the decoders assume.
  for (const VncMessage& m : {vnc_set_pixel_format(), vnc_set_encodings(), vnc_update_request(false, *width, *height)})
    if (auto r = send(m); !r) return r;
  state_ = State::Done;
  return {};
}

}  // namespace calv
