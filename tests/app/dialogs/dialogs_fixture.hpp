// A headless window around a real App whose data file holds a small tree made for the
// dialogs' tests, with a driver that clicks and types through the person's input path.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "support/wait.hpp"
#include "launch/session.hpp"
#include "session/term/term_session.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {

struct DialogsFixture : AppFixture {
  std::unique_ptr<UiDriver> ui;

  // Ids of the tree below.
  static constexpr std::uint64_t kFolder = 1, kSensitive = 2, kCritical = 3, kPlain = 4, kCred = 5, kSsh = 6,
                                 kCredFolder = 7;

  static Entry entry(std::uint64_t id, EntryKind kind, std::string name, std::optional<std::uint64_t> parent,
                     std::uint8_t sensitivity = 0) {
    Entry e;
    e.id = id;
    e.kind = kind;
    e.name = std::move(name);
    e.parent = parent;
    e.sensitivity = sensitivity;
    e.port = 0;
    if (kind == EntryKind::Command) e.command = "sleep 60";
    return e;
  }

  // A folder "Production" with a sensitive and a plain command entry, a critical entry at
  // the root, a folder of credentials holding one credential with an SSH key, and an SSH
  // entry that takes its credentials (and key) from it.
  static Data tree() {
    Data d;
    d.entries.push_back(entry(kFolder, EntryKind::Folder, "Production", std::nullopt));
    d.entries.push_back(entry(kSensitive, EntryKind::Command, "Journal serveur", kFolder, 1));
    d.entries.push_back(entry(kCritical, EntryKind::Command, "Base critique", std::nullopt, 2));
    d.entries.push_back(entry(kPlain, EntryKind::Command, "Outil", kFolder));
    d.entries.push_back(entry(kCredFolder, EntryKind::Folder, "Comptes", std::nullopt));
    Entry cred = entry(kCred, EntryKind::Credential, "Compte de service", kCredFolder);
    cred.username = "svc";
    cred.key_file = "/tmp/cle_de_service";
    d.entries.push_back(cred);
    Entry ssh = entry(kSsh, EntryKind::Ssh, "Serveur web", kFolder);
    ssh.host = "127.0.0.1";
    ssh.port = 22;
    ssh.credential_id = kCred;
    d.entries.push_back(ssh);
    d.next_id = 7;
    return d;
  }

  // Starts the window on `data`, in a plain data file or, with `master`, an encrypted one
  // that is unlocked before the first frame.
  App& start_on(const Data& data, std::optional<std::string> master = std::nullopt) {
    if (master) {
      write_encrypted(data, *master);
    } else {
      StoreOpen o = Store::open(data_file());
      auto saved = o.store.save(data);
      EXPECT_TRUE(saved.has_value());
    }
    App& a = start();
    if (master) {
      auto opened = a.doc.store.unlock(*master);
      EXPECT_TRUE(opened.has_value());
      a.doc.data = std::move(*opened);
      a.apply_ui_state();
    }
    ui = app_driver();
    shell->step();
    return a;
  }

  // A dialog's card takes its new height one frame after its content changed: frames until
  // the controls stand still.
  void settle() {
    shell->step();
    shell->step();
    // An unlock attempt derives its key on a worker thread: its end, then the frame taking it.
    if (app && app->doc.unlock_running) {
      EXPECT_TRUE(wait_until([&] {
        shell->step();
        return !app->doc.unlock_running;
      }));
      shell->step();
      shell->step();
    }
  }

  // Tab to the next field: the focus moves in the frame after the key.
  void next_field() {
    ui->press_key(Key::Tab);
    shell->step();
  }

  // An open terminal session (a shell command that waits), as if opened from `entry_id`.
  void add_session(std::uint64_t id, std::uint64_t entry_id) {
    auto s = std::make_unique<Session>();
    s->id = id;
    s->entry_id = entry_id;
    s->name = "Serveur web";
    s->target = "svc@127.0.0.1";
    s->focus_wanted = false;
    auto t = start_pty_terminal("cat", TermSize{}, {}, std::nullopt, id, app->waker);
    ASSERT_TRUE(t) << t.error();
    s->kind = std::move(*t);
    app->sessions.sessions.push_back(std::move(s));
  }

  const Entry* find(std::uint64_t id) const {
    for (const Entry& e : app->doc.data->entries)
      if (e.id == id) return &e;
    return nullptr;
  }

  bool logged(std::string_view text) const {
    const auto& log = app->doc.data->log;
    return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.text == text; });
  }
  std::size_t log_size() const { return app->doc.data->log.size(); }

  int count(std::string_view label, std::string_view kind = {}) const {
    int n = 0;
    for (const auto& e : app->drawn.ui_elements)
      if (e.label == label && (kind.empty() || e.kind == kind)) ++n;
    return n;
  }

  // A batch of the AI's virtual input, run in the next frame.
  void ai_batch(std::vector<InputEvent> events) {
    AiInputItem item;
    item.events = std::move(events);
    app->ai.ai_input.push_back(std::move(item));
  }
  // The element drawn last under `label`: a dialog comes after the panels below it, which
  // may hold a button of the same name.
  std::optional<UiElement> topmost(std::string_view label, std::string_view kind = {}) const {
    std::optional<UiElement> found;
    for (const auto& e : app->drawn.ui_elements)
      if (e.label == label && (kind.empty() || e.kind == kind)) found = e;
    return found;
  }
  void click_topmost(std::string_view label) {
    auto e = topmost(label);
    ASSERT_TRUE(e) << label;
    ui->click_at(e->rect.center());
  }

  void ai_click(std::string_view label) {
    auto e = topmost(label);
    ASSERT_TRUE(e) << label;
    const Vec2 at = e->rect.center();
    ev::PointerButtonEvent press, release;
    press.pressed = true;
    press.pos = release.pos = at;
    release.time = 0.05;
    ai_batch({ev::PointerMoved{at}, press});
    ai_batch({release});
    shell->step();
    shell->step();
    ASSERT_TRUE(app->ai.ai_input.empty());
  }
};

}  // namespace calv::testing
