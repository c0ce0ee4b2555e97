// The credential-assignment dialog in the real program under a private Xvfb, clicked with
// xdotool as a person would: one credential entry given to the two SSH entries of a folder,
// the dialog kept as a screenshot in the build folder; then one of those entries opened
// against a real sshd logs in with the assigned password, no prompt asked.
//
// The controls are found in the window's own list of visible controls, read through the AI
// control channel (nothing is clicked through it: every click and key comes from xdotool).
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/control_client.hpp"
#include "support/program_window.hpp"
#include "support/sshd_server.hpp"
#include "support/screenshot.hpp"

namespace calv::testing {
namespace {

using Json = nlohmann::json;

constexpr std::uint64_t kFolder = 1, kServerA = 2, kServerB = 3, kAccounts = 4, kCred = 5;

struct AssignWindow : ProgramWindow {
  Window w;

  void SetUp() override { start_display("assignwin"); }
  std::filesystem::path discovery() const { return dir / "config" / "Calvanesse" / "ai-control.json"; }

  // The visible controls whose label contains `text` (any case), in window pixels.
  std::vector<Json> controls(const std::string& text) {
    std::ifstream in(discovery());
    const Json info = Json::parse(in, nullptr, false);
    if (info.is_discarded()) return {};
    ControlClient c(info["port"].get<std::uint16_t>());
    if (!c.connected()) return {};
    Json rq{{"cmd", "app_ui_elements"}, {"token", info["token"]}, {"args", {{"contains", text}}}};
    if (!c.send(rq.dump() + "\n")) return {};
    auto line = c.line();
    if (!line) return {};
    const Json reply = Json::parse(*line, nullptr, false);
    if (reply.is_discarded() || reply["ok"] != true) return {};
    return reply["result"]["elements"].get<std::vector<Json>>();
  }
  // The last control listed exactly under `label` (and `kind`): a dialog comes after the
  // panels under it.
  std::optional<Json> control(const std::string& label, const std::string& kind = "") {
    std::optional<Json> found;
    for (const Json& e : controls(label))
      if (e["label"] == label && (kind.empty() || e["kind"] == kind)) found = e;
    return found;
  }
  // Waits for the control, then clicks its centre with the X pointer.
  ::testing::AssertionResult click(const std::string& label, const std::string& kind = "", int times = 1) {
    std::optional<Json> e;
    if (!wait_until([&] { return (e = control(label, kind)).has_value(); }))
      return ::testing::AssertionFailure() << "no control \"" << label << "\" on screen";
    const int cx = e->at("center_x").get<int>(), cy = e->at("center_y").get<int>();
    x("xdotool mousemove --window " + w.id + " " + std::to_string(cx) + " " + std::to_string(cy) + " click --repeat " +
      std::to_string(times) + " --delay 80 1");
    return ::testing::AssertionSuccess();
  }
  std::optional<std::uint64_t> binding(std::uint64_t id) {
    for (const Entry& e : read_data().entries)
      if (e.id == id) return e.credential_id;
    return std::nullopt;
  }
};

TEST_F(AssignWindow, CredentialGivenToTwoSessionsThenUsedToLogIn) {
  calv::test::SshdServer server;
  const std::string why = server.start();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(server.error, "");
  const std::filesystem::path out = folder_for_remote_user();

  Data d;
  auto add = [&](std::uint64_t id, EntryKind kind, const std::string& name, std::optional<std::uint64_t> parent) -> Entry& {
    Entry e;
    e.id = id;
    e.kind = kind;
    e.name = name;
    e.parent = parent;
    e.port = 0;
    d.entries.push_back(std::move(e));
    return d.entries.back();
  };
  add(kFolder, EntryKind::Folder, "Serveurs", std::nullopt);
  for (auto [id, name] : {std::pair{kServerA, "Serveur A"}, std::pair{kServerB, "Serveur B"}}) {
    Entry& s = add(id, EntryKind::Ssh, name, kFolder);
    s.host = "127.0.0.1";
    s.port = server.port;
    s.extra_args = server.password_login_options();
  }
  add(kAccounts, EntryKind::Folder, "Comptes", std::nullopt);
  Entry& cred = add(kCred, EntryKind::Credential, "Compte de test", kAccounts);
  cred.username = calv::test::SshdServer::kUser;
  cred.password.assign(calv::test::SshdServer::kPassword);
  d.next_id = 6;
  d.settings.ssh_client = server.ssh_client();
  d.settings.ai_enabled = true;           // the control list, to find the controls
  d.settings.ai_confirm_clients = false;  // no question for the test's reader
  d.ui.selected = kFolder;
  d.ui.expanded = {kFolder};
  write_data(d);
  start_app();
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(discovery()); }, "the discovery file"));
  w = focus_window();

  // The ribbon's "Attribuer": the dialog opens on the selected folder with its two sessions
  // checked; the person chooses the checked sessions rather than the folder.
  ASSERT_TRUE(click("Attribuer des identifiants"));
  ASSERT_TRUE(click("Les sessions cochées ci-dessous (2)", "choix"));
  ASSERT_TRUE(wait_until([&] { return control("Serveur B", "interrupteur").has_value(); }));
  settled();
  shoot("assign_dialog.png");
  ASSERT_TRUE(click("Appliquer les identifiants"));
  EXPECT_TRUE(wait_for([&] { return binding(kServerA) == kCred && binding(kServerB) == kCred; },
                       "both sessions bound to the credential in the saved file"));
  EXPECT_TRUE(logged("« Compte de test » attribué à 2 session(s)")) << log_text();
  EXPECT_FALSE(binding(kFolder)) << "the folder itself untouched";
  x("xdotool key Escape");
  ASSERT_TRUE(wait_until([&] { return !control("Fermer Attribuer des identifiants").has_value(); }));

  // "Serveur A" opened from the tree: ssh gets the assigned password from the window.
  ASSERT_TRUE(click("Serveur A", "", 2));
  x("xdotool mousemove --window " + w.id + " " + std::to_string(w.r.w * 2 / 3) + " " + std::to_string(w.r.h / 2));
  const std::string seen = typed_ssh_connection(out / "connexion.txt", "assign_ssh_failed.png");
  ASSERT_FALSE(seen.empty()) << "the remote shell never ran the typed line (screen in assign_ssh_failed.png)";
  EXPECT_EQ(seen.rfind("127.0.0.1 ", 0), 0u) << seen;
  EXPECT_FALSE(control("Fermer Mot de passe SSH").has_value()) << "no password asked";
  shoot("assign_ssh_session.png");
  EXPECT_EQ(stop_app(), 0);
  server.stop();
}

}  // namespace
}  // namespace calv::testing
