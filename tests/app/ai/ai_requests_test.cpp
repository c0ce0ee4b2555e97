// The AI control channel end to end in a headless window: the control server switched on by
// the App, a client on a real loopback socket reading the discovery file, and the requests
// answered by the window's frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "ai/discovery_file.hpp"
#include "app/ai/ai_input.hpp"
#include "app/dialogs/dialogs_fixture.hpp"
#include "model/text_case.hpp"
#include "store/crypto.hpp"
#include "support/control_client.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

struct AiRequests : DialogsFixture {
  std::unique_ptr<ControlClient> client;
  std::string token;

  std::filesystem::path discovery() const { return folder() / "ai-control.json"; }

  // Switches AI control on and connects as a client that read the discovery file.
  void connect(bool confirm_clients = false) {
    if (app->doc.data) app->doc.data->settings.ai_confirm_clients = confirm_clients;
    if (!app->ai.ai_enabled) app->set_ai_control(true);
    auto info = read_discovery_file(discovery());
    ASSERT_TRUE(info.has_value());
    token = info->token;
    client = std::make_unique<ControlClient>(info->port);
    ASSERT_TRUE(client->connected());
  }
  // Sends one request and runs frames until its reply line comes.
  std::optional<AiJson> ask(const std::string& cmd, const AiJson& args = nullptr) {
    AiJson rq{{"token", token}, {"cmd", cmd}};
    if (!args.is_null()) rq["args"] = args;
    if (!client->send(rq.dump() + "\n")) return std::nullopt;
    return reply();
  }
  std::optional<AiJson> reply() {
    std::optional<std::string> line;
    // The queued input runs one batch a frame: those frames need no waiting.
    for (int i = 0; i < 400 && !(line = client->ready_line()); ++i) {
      shell->step();
      if (app->ai.ai_input.empty()) break;
    }
    if (!line && !wait_until([&] {
          shell->step();
          line = client->ready_line();
          return line.has_value();
        }))
      return std::nullopt;
    return AiJson::parse(*line);
  }
  static AiJson error(std::string_view text) { return ai_error_reply(text); }
};

TEST_F(AiRequests, SwitchingOnWritesAPrivateDiscoveryFileAndOffRemovesIt) {
  App& a = start_on(tree());
  {
    std::ofstream(discovery()) << "vieux contenu lisible par tous";
    ::chmod(discovery().c_str(), 0644);
  }
  a.set_ai_control(true);
  ASSERT_TRUE(a.ai.control_server);
  const std::uint16_t port = a.ai.control_server->port();
  const std::string tok = a.ai.control_server->token();
  EXPECT_EQ(read_file(discovery()),
            "{\"pid\":" + std::to_string(::getpid()) + ",\"port\":" + std::to_string(port) + ",\"token\":\"" + tok + "\"}");
  struct stat st {};
  ASSERT_EQ(::stat(discovery().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(a.doc.data->settings.ai_enabled);
  EXPECT_EQ(a.doc.data->log.back().text, "Pilotage par IA activé");

  connect();
  a.set_ai_control(false);
  EXPECT_FALSE(std::filesystem::exists(discovery()));
  EXPECT_FALSE(a.doc.data->settings.ai_enabled);
  EXPECT_EQ(a.doc.data->log.back().text, "Pilotage par IA désactivé");
  // The connection stays and is told that control is off, whatever the token.
  EXPECT_EQ(ask("app_state"), error(kControlDisabled));
  token = "faux";
  EXPECT_EQ(ask("app_state"), error(kControlDisabled));

  // On again: the same server, port and token.
  a.set_ai_control(true);
  auto info = read_discovery_file(discovery());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->port, port);
  EXPECT_EQ(info->token, tok);
  // Only the process that started the server removes the file at exit.
  shell->quit();
  EXPECT_FALSE(std::filesystem::exists(discovery()));
}

TEST_F(AiRequests, AWindowThatNeverStartedControlLeavesTheFileAlone) {
  start_on(tree());
  std::ofstream(discovery()) << "{}";
  shell->quit();
  EXPECT_TRUE(std::filesystem::exists(discovery()));
}

TEST_F(AiRequests, StateAndCommandNames) {
  App& a = start_on(tree());
  connect();
  a.nav.selected = kPlain;
  auto state = ask("app_state");
  ASSERT_TRUE(state.has_value());
  const AiJson& r = (*state)["result"];
  EXPECT_EQ(r["locked"], false);
  EXPECT_EQ(r["entries"], 7);
  EXPECT_EQ(r["selected"], (AiJson{{"id", kPlain}, {"name", "Outil"}, {"kind", "Ligne de commande"}}));
  EXPECT_EQ(r["sessions"], AiJson::array());
  EXPECT_EQ(r["active_tab"], "accueil");
  EXPECT_EQ(r["split"], nullptr);
  EXPECT_EQ(r["session_fullscreen"], false);
  EXPECT_TRUE(r["width"].is_number_float());

  EXPECT_EQ(ask("App_State"), error("Commande inconnue : App_State"));
  EXPECT_EQ(ask("activate_session", {{"session_id", 99}}), error("Session introuvable (voir app_state)"));
  EXPECT_EQ(ask("send_text", {{"session_id", 99}, {"text", "x"}}), error("Session introuvable (voir app_state)"));
  EXPECT_EQ(ask("mouse_click", {{"x", "100"}, {"y", 3}}), error("x et y sont requis"));
  EXPECT_EQ(ask("mouse_drag", {{"x", 1}, {"y", 3}, {"x2", 4}}), error("x, y, x2 et y2 sont requis"));
  EXPECT_EQ(ask("press_key", {{"key", "enter"}}), error("Touche inconnue : enter"));
  EXPECT_EQ(ask("click_element", {{"label", ""}}),
            error("Aucun élément visible «  » (voir app_ui_elements ou utiliser mouse_click)"));
  EXPECT_EQ(ask("click_element", {{"label", "AUCUN TEL BOUTON"}}),
            error("Aucun élément visible « aucun tel bouton » (voir app_ui_elements ou utiliser mouse_click)"));
}

TEST_F(AiRequests, LockedDataRefusesDataToolsAndText) {
  Data d = tree();
  App& a = start_on(d, std::string("maître"));
  connect();
  a.lock_vault();
  shell->step();
  ASSERT_FALSE(a.doc.data);
  // Locked: the caller is asked about even with confirmation off; the person accepts.
  ASSERT_TRUE(client->send(AiJson{{"token", token}, {"cmd", "app_state"}}.dump() + "\n"));
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return !a.dialogs.pending_ai_clients.empty();
  }));
  // The question is drawn, then stands on top of the lock screen.
  shell->settle();
  for (int i = 0; i < 2; ++i) shell->step();
  ASSERT_TRUE(ui->click("Autoriser"));
  EXPECT_TRUE(a.dialogs.pending_ai_clients.empty());
  auto state = reply();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["result"]["locked"], true);
  EXPECT_EQ((*state)["result"]["entries"], 0);
  EXPECT_EQ((*state)["result"]["selected"], nullptr);
  EXPECT_EQ(ask("list_entries"), error("Coffre verrouillé : l'utilisateur doit d'abord le déverrouiller."));
}

// The data tools answer through the channel: an entry created by the AI is in the tree and
// its log line says the AI made it; a refusal comes back as the tool's error.
TEST_F(AiRequests, DataToolsAnswerThroughTheChannel) {
  App& a = start_on(tree());
  connect();
  auto made = ask("create_entry", AiJson{{"kind", "ssh"}, {"name", "Routeur IA"}, {"host", "10.0.0.9"}});
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ((*made)["ok"], true) << made->dump();
  const Entry* e = nullptr;
  for (const Entry& x : a.doc.data->entries)
    if (x.name == "Routeur IA") e = &x;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->host, "10.0.0.9");
  bool by_ai = false;
  for (const LogLine& l : a.doc.data->log) by_ai = by_ai || (l.text == "Entrée créée par l'IA : Routeur IA" && l.ai);
  EXPECT_TRUE(by_ai);
  auto listed = ask("list_entries", AiJson{{"query", "Routeur"}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_NE(listed->dump().find("Routeur IA"), std::string::npos) << listed->dump();
  EXPECT_EQ(ask("create_entry", AiJson{{"kind", "inconnu"}, {"name", "x"}}), error("Type inconnu"));
}

// A headless window of 1280 × 800 points at 1.5 pixels per point.
struct AiScaled : AiRequests {};

TEST_F(AiScaled, StateAndScreenshotInPixels) {
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(tree()).has_value());
  }
  HeadlessOptions options;
  options.size = Vec2{1280, 800};
  options.pixels_per_point = 1.5f;
  App& a = start({}, std::nullopt, options);
  shell->step();
  connect();
  auto state = ask("app_state");
  ASSERT_TRUE(state.has_value());
  const std::string text = state->dump();
  EXPECT_NE(text.find("\"width\":1920.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"height\":1200.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"pixels_per_point\":1.5"), std::string::npos) << text;
  EXPECT_EQ((*state)["result"]["note"],
            "Les coordonnées sont en pixels de app_screenshot. Le pointeur de l'IA est virtuel : la souris de "
            "l'utilisateur n'est jamais déplacée.");

  // Two screenshot requests in one frame get the one picture, every alpha made opaque; a
  // password shown in clear is masked first.
  a.nav.password_revealed = true;
  a.dialogs.editor.editor_show_secrets = true;
  const std::string rq = AiJson{{"token", token}, {"cmd", "app_screenshot"}}.dump() + "\n";
  ControlClient second(a.ai.control_server->port());
  ASSERT_TRUE(client->send(rq));
  ASSERT_TRUE(second.send(rq));
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return a.ai.pending_screenshots.size() == 2;
  }));
  EXPECT_FALSE(a.nav.password_revealed);
  EXPECT_FALSE(a.dialogs.editor.editor_show_secrets);
  EXPECT_GE(shell->screenshots_requested(), 1);
  RgbaImage picture(1920, 1200);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 7);
  shell->supply_screenshot(picture);
  auto shot = reply();
  ASSERT_TRUE(shot.has_value());
  auto other = second.line();
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(AiJson::parse(*other), *shot);
  EXPECT_EQ((*shot)["result"]["width"], 1920);
  EXPECT_EQ((*shot)["result"]["height"], 1200);
  auto png = base64_decode((*shot)["result"]["png_base64"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                                            static_cast<int>(png->size()), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(h, 1200);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint8_t want = i % 4 == 3 ? 255 : picture.pixels[i];
    differing += px[i] != want;
  }
  stbi_image_free(px);
  EXPECT_EQ(differing, 0u);

  // A picture shorter than its size.
  ASSERT_TRUE(client->send(rq));
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return a.ai.pending_screenshots.size() == 1;
  }));
  RgbaImage broken(4, 4);
  broken.pixels.resize(10);
  shell->supply_screenshot(broken);
  EXPECT_EQ(reply(), error("Image invalide"));
}

TEST_F(AiRequests, ElementsAndTheirClicks) {
  App& a = start_on(tree());
  connect();
  auto listed = ask("app_ui_elements", {{"contains", "OUTIL"}});
  ASSERT_TRUE(listed.has_value());
  const AiJson& els = (*listed)["result"]["elements"];
  ASSERT_FALSE(els.empty());
  for (const AiJson& e : els) EXPECT_NE(to_lower_full(e["label"].get<std::string>()).find("outil"), std::string::npos);
  const AiJson first = els[0];
  EXPECT_EQ(first["center_x"], std::round((first["x"].get<double>() * 2 + first["w"].get<double>()) / 2));

  // The click goes through the person's input path and selects the entry; its reply comes
  // after the pointer's batches, and the pointer stays where it clicked.
  auto clicked = ask("click_element", {{"label", "outil"}});
  ASSERT_TRUE(clicked.has_value());
  EXPECT_EQ((*clicked)["result"]["clicked"], "Outil");
  EXPECT_EQ(a.nav.selected, std::optional<std::uint64_t>(kPlain));
  ASSERT_TRUE(a.ai.ai_pointer.has_value());
}

TEST(AiElementMatch, ExactBeforeSubstringAndNoEmptyLabels) {
  const Rect r{0, 0, 10, 10};
  const std::vector<UiElement> els{
      {"", "bouton", r}, {"Paramètres avancés", "bouton", r}, {"Paramètres", "bouton", r}, {"Ouvrir la session", "zone", r}};
  EXPECT_EQ(match_ui_element(els, "paramètres"), &els[2]);
  EXPECT_EQ(match_ui_element(els, "param"), &els[1]);
  EXPECT_EQ(match_ui_element(els, "ouvrir"), &els[3]);
  EXPECT_EQ(match_ui_element(els, ""), nullptr);
  EXPECT_EQ(match_ui_element(els, "fermer"), nullptr);
}

TEST(AiKeyNames, TableAndUpperCaseRetry) {
  const std::pair<std::string_view, std::optional<Key>> cases[] = {
      {"Enter", Key::Enter},   {"Return", Key::Enter}, {"enter", std::nullopt}, {"ESCAPE", std::nullopt},
      {"tab", std::nullopt},   {"Esc", Key::Escape},   {"⏷", Key::Down},        {"−", Key::Minus},
      {" ", Key::Space},       {"s", Key::S},          {"Z", Key::Z},           {"Digit7", Key::Num7},
      {"Numpad0", Key::Num0},  {"f5", Key::F5},        {"F12", Key::F12},       {"F35", Key::F35},
      {"F36", std::nullopt},   {"F0", std::nullopt},   {"Help", Key::Insert},   {"|", Key::Pipe},
      {"Grave", Key::Grave},   {"NumpadEqual", Key::Equals}, {"Copy", Key::Copy}, {"", std::nullopt},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(parse_key_name(name), key) << name;
}

TEST(AiInputQueue, BatchesPerCommand) {
  AiState ai;
  auto count = [&] {
    std::size_t batches = 0;
    for (const AiInputItem& i : ai.ai_input) batches += !i.is_reply;
    return batches;
  };
  // A click's presses and releases go in one batch, which times them together.
  auto button_changes = [&](std::size_t batch) {
    std::vector<bool> presses;
    for (const InputEvent& e : ai.ai_input[batch].events)
      if (const auto* b = std::get_if<ev::PointerButtonEvent>(&e)) presses.push_back(b->pressed);
    return presses;
  };
  queue_ai_click(ai, PointerButton::Primary, false, {1, 2}, {}, nullptr);
  EXPECT_EQ(count(), 3u);  // move, press and release, empty; then the reply
  EXPECT_EQ(button_changes(1), (std::vector<bool>{true, false}));
  EXPECT_TRUE(ai.ai_input.back().is_reply);
  ai.ai_input.clear();
  queue_ai_click(ai, PointerButton::Primary, true, {1, 2}, {}, nullptr);
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(button_changes(1), (std::vector<bool>{true, false, true, false}));
  ai.ai_input.clear();
  queue_ai_drag(ai, {0, 0}, {12, 24}, 12, {}, nullptr);
  EXPECT_EQ(count(), 16u);
  const auto& last_move = std::get<ev::PointerMoved>(ai.ai_input[ai.ai_input.size() - 4].events[0]);
  EXPECT_EQ(last_move.pos, (Vec2{12, 24}));
  EXPECT_EQ(ai.ai_pointer, (Vec2{12, 24}));
  ai.ai_input.clear();
  queue_ai_text(ai, "Bonjour\n", {});
  ASSERT_EQ(ai.ai_input.front().events.size(), 1u);
  EXPECT_EQ(std::get<ev::Text>(ai.ai_input.front().events[0]).text, "Bonjour\n");
}

TEST_F(AiRequests, DragStepsAreClamped) {
  App& a = start_on(tree());
  connect();
  const std::pair<AiJson, std::size_t> cases[] = {{1, 2}, {500, 120}, {-5, 12}, {2.5, 12}, {"7", 12}, {7, 7}};
  for (const auto& [steps, expected] : cases) {
    // The batches are counted as the window queues them: the reply waits behind them.
    ASSERT_TRUE(client->send(
        AiJson{{"token", token}, {"cmd", "mouse_drag"}, {"args", {{"x", 10}, {"y", 10}, {"x2", 20}, {"y2", 20}, {"steps", steps}}}}
            .dump() +
        "\n"));
    ASSERT_TRUE(wait_until([&] {
      shell->step();
      return !a.ai.ai_input.empty();
    }));
    std::size_t batches = 0;
    for (const AiInputItem& i : a.ai.ai_input) batches += !i.is_reply;
    EXPECT_GE(batches + 1, expected + 4) << steps.dump();
    EXPECT_LE(batches, expected + 4) << steps.dump();
    auto r = reply();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["result"]["dragged"], AiJson::parse("[[10.0,10.0],[20.0,20.0]]"));
  }
}

TEST_F(AiRequests, HelloIsTheOnlyPersonsAndIsRememberedPerProgram) {
  App& a = start_on(tree());
  connect(true);
  ASSERT_TRUE(client->send(AiJson{{"token", token}, {"cmd", "app_state"}}.dump() + "\n"));
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return !a.dialogs.pending_ai_clients.empty();
  }));
  shell->step();  // the question is drawn
  // The question names this test program.
  EXPECT_NE(a.dialogs.pending_ai_clients.front().label.find(", lancé par « "), std::string::npos);
  // The AI's own click on "Autoriser" counts for nothing.
  auto button = ui->find("Autoriser");
  ASSERT_TRUE(button.has_value());
  OneShot<AiJson> ignored = OneShot<AiJson>::make();
  queue_ai_click(a.ai, PointerButton::Primary, false, button->rect.center(), std::move(ignored.tx), nullptr);
  for (int i = 0; i < 8; ++i) shell->step();
  EXPECT_EQ(a.dialogs.pending_ai_clients.size(), 1u);
  // The person's does.
  ASSERT_TRUE(ui->click("Autoriser"));
  auto state = reply();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["ok"], true);
  EXPECT_EQ(a.ai.ai_accepted_keys.size(), 1u);
  EXPECT_TRUE(a.doc.data->log.back().text.starts_with("Pilotage IA autorisé : "));

  // A second connection of the same program is not asked again.
  ControlClient again(a.ai.control_server->port());
  ASSERT_TRUE(again.send(AiJson{{"token", token}, {"cmd", "app_state"}}.dump() + "\n"));
  std::optional<std::string> line;
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return (line = again.ready_line()).has_value();
  }));
  EXPECT_TRUE(line->starts_with("{\"ok\":true"));

  // Switching off forgets it: a waiting caller is refused at once and its question goes.
  a.set_ai_control(false);
  a.set_ai_control(true);
  EXPECT_TRUE(a.ai.ai_accepted_keys.empty());
  ControlClient third(a.ai.control_server->port());
  ASSERT_TRUE(third.send(AiJson{{"token", token}, {"cmd", "app_state"}}.dump() + "\n"));
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return !a.dialogs.pending_ai_clients.empty();
  }));
  a.set_ai_control(false);
  EXPECT_TRUE(a.dialogs.pending_ai_clients.empty());
  EXPECT_EQ(third.line(), control_reply_line(error(kControlCallerRefused)).substr(0, control_reply_line(error(kControlCallerRefused)).size() - 1));
  EXPECT_TRUE(third.at_end());
}

TEST_F(AiRequests, SendTextWritesCarriageReturnsAndRespectsSensitivity) {
  Data d = tree();
  const std::filesystem::path out = dir / "recu";
  for (Entry& e : d.entries) {
    if (e.id == kPlain || e.id == kSensitive)
      e.command = "stty raw -echo; touch " + (dir / "pret").string() + "; head -c 3 > " + out.string() + "; exec cat > /dev/null";
  }
  App& a = start_on(d);
  connect();
  a.open_session(*find(kPlain), true, std::nullopt);
  ASSERT_FALSE(a.sessions.sessions.empty());
  const std::uint64_t id = a.sessions.sessions.back()->id;
  // The shell switches its terminal to raw mode first: the bytes then arrive as sent.
  ASSERT_TRUE(wait_for([&] {
    shell->step();
    return std::filesystem::exists(dir / "pret");
  }, "the session's terminal in raw mode"));
  auto sent = ask("send_text", {{"session_id", id}, {"text", "ls\n"}});
  EXPECT_EQ(sent, ai_ok_reply(AiJson{{"sent", 3}}));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out) && read_file(out).size() == 3; }));
  EXPECT_EQ(read_file(out), "ls\r");

  // The same session once its entry is marked sensitive.
  for (Entry& e : a.doc.data->entries)
    if (e.id == kPlain) e.sensitivity = 1;
  shell->step();
  auto refused = ask("send_text", {{"session_id", id}, {"text", "x"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ(a.doc.data->log.back().text, "Texte de l'IA refusé pour la session sensible « Outil »");
  a.doc.data->settings.ai_allow_sensitive = true;
  EXPECT_EQ(ask("send_text", {{"session_id", id}, {"text", ""}}), ai_ok_reply(AiJson{{"sent", 0}}));
}

}  // namespace
}  // namespace calv::testing
