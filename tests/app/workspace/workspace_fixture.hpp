// An App with sessions put straight into its state: plain records (no payload) for the
// layout's bookkeeping, or shells on pseudo-terminals where a live terminal matters.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app_fixture.hpp"
#include "app/workspace/layout_ops.hpp"
#include "launch/session.hpp"
#include "model/data.hpp"
#include "support/wait.hpp"

namespace calv::testing {

struct WorkspaceFixture : AppFixture {
  App& started() {
    App& a = start();
    shell->step();
    return a;
  }

  // The id of a demo entry that is not a folder.
  std::uint64_t entry_id(std::size_t nth = 0) {
    for (const Entry& e : app->doc.data->entries)
      if (e.kind != EntryKind::Folder && e.kind != EntryKind::Credential && nth-- == 0) return e.id;
    return 0;
  }

  Session& add_session(std::uint64_t entry, std::string name = "", EntryKind kind = EntryKind::Ssh) {
    auto s = std::make_unique<Session>();
    s->id = app->sessions.next_session_id++;
    s->entry_id = entry;
    s->name = name.empty() ? "session " + std::to_string(s->id) : name;
    s->entry_kind = kind;
    app->sessions.sessions.push_back(std::move(s));
    return *app->sessions.sessions.back();
  }

  // A session running /bin/sh on a pseudo-terminal.
  Session& add_shell(std::uint64_t entry, std::string name = "", const std::string& command = "/bin/sh") {
    Session& s = add_session(entry, std::move(name), EntryKind::Command);
    auto t = start_pty_terminal(command, TermSize{}, {}, std::nullopt, s.id, app->waker, clock);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    if (t) s.kind = std::move(*t);
    return s;
  }

  // Frames until the shell session's command has ended (the limit only catches a hang).
  bool run_until_ended(Session& s) {
    return wait_until([&] {
      s.term()->poll();
      shell->step();
      return s.ended();
    });
  }

  std::vector<std::optional<std::uint64_t>> leaves() const {
    if (!app->mosaic.layout) return {};
    return collect_leaves(*app->mosaic.layout);
  }
  std::string status() const { return app->window.status ? app->window.status->text : ""; }
  std::optional<StatusKind> status_kind() const {
    if (!app->window.status) return std::nullopt;
    return app->window.status->kind;
  }
  std::string last_log() const {
    return app->doc.data->log.empty() ? "" : app->doc.data->log.back().text;
  }
  void show(std::uint64_t id) { app->nav.main_view = MainView::of_session(id); }
};

}  // namespace calv::testing
