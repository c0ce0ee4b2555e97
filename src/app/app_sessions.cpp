// Opening, reopening and closing sessions: the one place where a session is created.
// The launch and the steps around it arrive with session launching; until then nothing
// opens.
#include "app/app.hpp"

namespace calv {

void App::open_entry(Entry) {}
bool App::needs_credential_prompt(const Entry&) const { return false; }
void App::ask_credentials(Entry, bool, std::vector<Entry>, bool, std::uint64_t) {}
void App::open_session(Entry, bool, std::optional<ResolvedCredentials>) {}
void App::reopen_session(std::uint64_t) {}
void App::close_session(std::uint64_t) {}
void App::quick_connect() {}
void App::poll_sessions() {}

Session* App::find_session(std::uint64_t id) const {
  for (const auto& s : sessions.sessions)
    if (s->id == id) return s.get();
  return nullptr;
}

}  // namespace calv
