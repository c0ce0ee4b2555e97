/*
 * Carries one tool call to the window as a request line over loopback TCP and turns the reply line
 * into tool content. mcp_call_tool drives it: an empty slot is filled by reach_window, exchange
 * sends and reads, and mcp_result_of_reply shapes the answer. The slot is the state kept between
 * calls, holding the socket, the token and bytes received beyond the last reply. A failed exchange
 * empties it, so the next attempt takes port and token from the discovery file afresh.
 */
#include "mcp/mcp_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "ai/discovery_file.hpp"
#include "base/os_error.hpp"
#include "base/spawn.hpp"
#include "store/config_dir.hpp"

namespace calv {

namespace {

using Steady = std::chrono::steady_clock;

std::optional<std::filesystem::path> folder_of(const McpClientEnv& env) {
  return env.config_folder ? env.config_folder() : config_dir();
}

// A TCP connection to 127.0.0.1:port, given up after `timeout`.
UniqueFd connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect returns at once and poll can limit the wait.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (r < 0 && errno == EINTR);
    // POLLOUT also comes when the connection was refused, so SO_ERROR has to tell success from
    // failure; r is 0 when the timeout passed.
    int err = 0;
    socklen_t len = sizeof err;
    if (r <= 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return {};
  }
  // exchange counts on a blocking socket: without this, recv would report EAGAIN before the window
  // had replied, and that is taken as a lost connection.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

// What the lock probe found.
enum class LockProbe { WindowRunning, NoWindow };

LockProbe probe_window_lock(const McpClientEnv& env) {
  const auto folder = folder_of(env);
  if (!folder) return LockProbe::NoWindow;
  // Without O_CREAT a missing file stays missing and means no window. O_NOFOLLOW refuses a
  // symbolic link, and O_NONBLOCK keeps the open from hanging on a special file.
  UniqueFd fd(::open((*folder / "instance.lock").c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return LockProbe::NoWindow;
  // EWOULDBLOCK means another open of the file holds the lock. Other flock errors count as no
  // window.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return LockProbe::WindowRunning;
  return LockProbe::NoWindow;  // closing the file releases a lock we took
}

// Connects, starting the window when nothing answers; the error is the call's failure text.
Result<ControlClient> reach_window(const McpClientEnv& env) {
  if (auto c = ControlClient::connect(env)) return std::move(*c);
  // Checked before spawning: a window that holds the lock but does not answer needs the user to
  // turn control on, and a second process would not help.
  if (probe_window_lock(env) == LockProbe::WindowRunning) return fail(std::string(kMcpControlOff));
  char exe[4096];
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return fail(os_error_text(errno));
  SpawnOptions o;
  o.argv = {std::string(exe, static_cast<std::size_t>(n)), "--ai"};
  // This process's standard output carries the JSON-RPC answers; output from the window must not
  // mix with them.
  o.in = o.out = o.err = Stdio::null();
  o.new_session = true;  // the window outlives the MCP client that started this server
  auto child = spawn(o);
  if (!child) return fail(fmt::format("Démarrage impossible : {}", child.error()));
  child->detach();  // not waited for: the reaper collects it when it ends
  const auto started = Steady::now();
  for (;;) {
    // Tested before the sleep, so the error can come a little after give_up: with the defaults, a
    // check passing at 24.9 s still leads to a 0.4 s sleep and one more connection attempt.
    if (Steady::now() - started >= env.give_up) return fail(std::string(kMcpNoAnswer));
    std::this_thread::sleep_for(env.retry_interval);
    if (auto c = ControlClient::connect(env)) return std::move(*c);
  }
}

}  // namespace

std::optional<ControlClient> ControlClient::connect(const McpClientEnv& env) {
  const auto folder = folder_of(env);
  if (!folder) return std::nullopt;
  const auto info = read_discovery_file(discovery_file_in(*folder));
  if (!info) return std::nullopt;
  UniqueFd fd = connect_loopback(info->port, env.connect_timeout);
  if (fd.get() < 0) return std::nullopt;
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 320000 gives 320 s and 0 µs, 1500 gives 1 s
  // and 500000 µs. A zero timeval would mean waiting without limit.
  tv.tv_sec = static_cast<time_t>(env.receive_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((env.receive_timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ControlClient c;
  c.token_ = info->token;
  c.fd_ = std::move(fd);
  return c;
}

// Requests carry no number, so a reply is matched to its request by order alone. After an error
// the client must be dropped, or a late reply would be read as the answer to the next request.
Result<std::string> ControlClient::exchange(const std::string& cmd, const AiJson& args) {
  const std::string line = control_reply_line(AiJson{{"args", args}, {"cmd", cmd}, {"token", token_}});
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  for (;;) {
    // Looks in the buffer before reading, since an earlier recv may have brought more than one
    // line: "A\r\nB" returns "A" and keeps "B".
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string reply = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (reply.ends_with('\r')) reply.pop_back();
      return reply;
    }
    char chunk[8192];
    const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the window closed the connection; a negative result includes the receive timeout.
    if (n <= 0) return fail("read");
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

AiJson mcp_text_content(std::string_view text, bool error) {
  AiJson r{{"content", AiJson::array({AiJson{{"type", "text"}, {"text", std::string(text)}}})}};
  if (error) r["isError"] = true;
  return r;
}

AiJson mcp_result_of_reply(const std::string& name, std::string_view reply_line) {
  auto parsed = parse_control_line(reply_line);
  if (!parsed) return mcp_text_content(parsed.error(), true);
  const AiJson& reply = *parsed;
  // Needs the JSON value true: {"ok":1} takes the failure branch.
  const bool ok = reply.is_object() && !reply.empty() && reply.contains("ok") && reply["ok"] == true;
  if (!ok) {
    if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
      return mcp_text_content(reply["error"].get<std::string>(), true);
    return mcp_text_content("Erreur", true);
  }
  // A missing result becomes null, for which the helpers below give an empty text or "0".
  const AiJson r = reply.contains("result") ? reply["result"] : AiJson(nullptr);
  auto member_text = [&](const char* key) {
    return r.is_object() && r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : std::string();
  };
  auto number_text = [&](const char* key) {
    return r.is_object() && r.contains(key) ? r[key].dump() : std::string("0");
  };
  auto image = [&] {
    return AiJson{{"type", "image"}, {"data", member_text("png_base64")}, {"mimeType", "image/png"}};
  };
  auto text_item = [](std::string t) { return AiJson{{"type", "text"}, {"text", std::move(t)}}; };
  if (name == "app_screenshot") {
    return AiJson{{"content", AiJson::array({image(), text_item(fmt::format("Capture {}×{} pixels", number_text("width"),
                                                                            number_text("height")))})}};
  }
  if (name == "session_screenshot") {
    if (r.is_object() && !r.empty() && r.contains("png_base64")) {
      std::string caption = fmt::format("Session {} : {}×{} pixels", member_text("session"), number_text("width"),
                                        number_text("height"));
      if (r.contains("file") && r["file"].is_string()) caption += fmt::format(", enregistrée dans {}", member_text("file"));
      if (r.contains("text") && r["text"].is_string()) caption += fmt::format("\nTexte affiché :\n{}", member_text("text"));
      return AiJson{{"content", AiJson::array({image(), text_item(std::move(caption))})}};
    }
    // A reply without an image still succeeds, with its note and text.
    return mcp_text_content(member_text("note") + "\n" + member_text("text"));
  }
  // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
  return mcp_text_content(r.dump(2, ' ', false, AiJson::error_handler_t::replace));
}

AiJson mcp_call_tool(std::optional<ControlClient>& slot, const std::string& name, const AiJson& arguments,
                     const McpClientEnv& env) {
  // The second attempt serves a kept connection that the window has closed since the last call. It
  // sends the same request again on a new one. Failing to reach a window ends the call at once,
  // because reach_window has done its own waiting.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!slot) {
      auto reached = reach_window(env);
      if (!reached) return mcp_text_content(reached.error(), true);
      slot = std::move(*reached);
    }
    auto reply = slot->exchange(name, arguments);
    if (reply) return mcp_result_of_reply(name, *reply);
    slot.reset();  // closed; the next attempt reads the discovery file again
  }
  return mcp_text_content(kMcpConnectionLost, true);
}

}  // namespace calv
