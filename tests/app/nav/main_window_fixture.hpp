// A window on a small data file of our own, with every action the panels hand to the
// dispatcher recorded.
#pragma once

#include <algorithm>
#include <variant>
#include <vector>

#include "app/app_fixture.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {

inline Entry make_entry(std::uint64_t id, std::optional<std::uint64_t> parent, EntryKind kind, std::string name) {
  Entry e;
  e.id = id;
  e.parent = parent;
  e.kind = kind;
  e.name = std::move(name);
  e.port = 0;
  return e;
}

struct MainWindowFixture : AppFixture {
  std::vector<Action> seen;
  std::vector<bool> seen_by_ai;  // whether the AI drove the frame of each action seen
  std::unique_ptr<UiDriver> ui;

  // The data of the window: two root folders, entries inside them and a credential.
  static Data sample() {
    Data d;
    d.entries.push_back(make_entry(1, std::nullopt, EntryKind::Folder, "Ateliers"));
    Entry ecran = make_entry(2, 1, EntryKind::Ssh, "Écran atelier");
    ecran.host = "10.0.0.5";
    d.entries.push_back(ecran);
    Entry compta = make_entry(3, 1, EntryKind::Rdp, "Poste compta");
    compta.host = "compta.local";
    d.entries.push_back(compta);
    d.entries.push_back(make_entry(4, std::nullopt, EntryKind::Folder, "Serveurs"));
    Entry web = make_entry(5, 4, EntryKind::Ssh, "web01");
    web.host = "web01.local";
    d.entries.push_back(web);
    d.entries.push_back(make_entry(6, std::nullopt, EntryKind::Credential, "Compte admin"));
    d.next_id = 7;
    return d;
  }

  void write_plain(const Data& d) {
    StoreOpen o = Store::open(data_file());
    auto saved = o.store.save(d);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  App& open(const Data& d) {
    // A window opened before may still be writing the file on its saving thread.
    if (app) app->settle_background_save();
    write_plain(d);
    AppEnv env = env_for(folder(), clock);
    env.observe_action = [this](const Action& a) {
      seen.push_back(a);
      seen_by_ai.push_back(app->ai.ai_frame);
      // Opening sessions and showing their tabs are the sessions' work: these tests check
      // only that the panels ask for them.
      return !(std::holds_alternative<act::OpenEntry>(a) || std::holds_alternative<act::OpenFolderSessions>(a) ||
               std::holds_alternative<act::ShowTab>(a) || std::holds_alternative<act::CloseFinishedSessions>(a));
    };
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    shell->step();
    shell->step();
    ui = app_driver();
    return *app;
  }

  template <class T>
  std::vector<T> seen_of() const {
    std::vector<T> out;
    for (const Action& a : seen)
      if (auto* t = std::get_if<T>(&a)) out.push_back(*t);
    return out;
  }

  // The controls recorded inside a panel, in recording order.
  std::vector<UiElement> in_panel(std::string_view panel) const {
    auto it = app->drawn.panel_rects.find(panel);
    if (it == app->drawn.panel_rects.end()) return {};
    Rect r = it->second;
    std::vector<UiElement> out;
    for (const UiElement& e : app->drawn.ui_elements) {
      Vec2 c = e.rect.center();
      if (c.x >= r.left && c.x <= r.right && c.y >= r.top && c.y <= r.bottom) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> labels_in_panel(std::string_view panel) const {
    std::vector<std::string> out;
    for (const UiElement& e : in_panel(panel)) out.push_back(e.label);
    return out;
  }

  // Presses on `from`, moves in steps to `to` and releases there, one frame per step.
  void drag(Vec2 from, Vec2 to) {
    ui->frame({ev::PointerMoved{from}, ui->press(from)});
    for (int i = 1; i <= 4; ++i) {
      Vec2 p{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4};
      ui->frame({ev::PointerMoved{p}});
    }
    ui->frame({ev::PointerMoved{to}});
    ui->frame({ui->release(to, PointerButton::Primary, 0.0)});
  }
};

}  // namespace calv::testing
