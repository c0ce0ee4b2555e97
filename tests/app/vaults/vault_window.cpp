// The vault connection dialog in the real program under a private Xvfb: the AI opens it from
// the settings (it may look, not act), then a person's clicks through xdotool test the
// connection against fake_vault.py and save it; the dialog of each kind is kept as a
// screenshot.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "store/store.hpp"
#include "support/program_window.hpp"
#include "vaults/fake_vault.hpp"

namespace calv::testing {
namespace {

using Json = nlohmann::json;

constexpr const char* kClient = R"(import json, socket, sys
info = json.load(open(sys.argv[1]))
s = socket.create_connection(('127.0.0.1', info['port']))
f = s.makefile('rwb')
for line in sys.stdin:
    rq = json.loads(line)
    rq['token'] = info['token']
    f.write((json.dumps(rq) + '\n').encode())
    f.flush()
    sys.stdout.write(f.readline().decode())
    sys.stdout.flush()
)";

struct VaultWindow : ProgramWindow {
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("vault_window_failed.png");
    ProgramWindow::TearDown();
  }
  std::filesystem::path discovery() const { return dir / "config" / "Calvanesse" / "ai-control.json"; }
  Json ask(const std::string& cmd, const Json& args = nullptr) {
    const auto script = dir / "client.py", input = dir / "requete.jsonl";
    std::ofstream(script) << kClient;
    Json rq{{"cmd", cmd}};
    if (!args.is_null()) rq["args"] = args;
    std::ofstream(input) << rq.dump() << "\n";
    const std::string out =
        run_capture("/usr/bin/python3 " + script.string() + " " + discovery().string() + " < " + input.string());
    return out.empty() ? Json() : Json::parse(out.substr(0, out.find('\n')));
  }
  // The element of the window under `label`, once it is drawn.
  Json element(const std::string& label) {
    Json found;
    wait_until([&] {
      Json listed = ask("app_ui_elements", {{"contains", label}});
      if (listed["ok"] != true) return false;
      for (const Json& e : listed["result"]["elements"])
        if (e["label"] == label) found = e;
      return !found.is_null();
    });
    return found;
  }
  // A person's click on it.
  void person_click(const Window& w, const std::string& label) {
    const Json e = element(label);
    ASSERT_FALSE(e.is_null()) << label;
    x("xdotool mousemove " + std::to_string(w.r.x + e["center_x"].get<int>()) + " " +
      std::to_string(w.r.y + e["center_y"].get<int>()) + " click 1");
  }
  // Whether an element of exactly this label is drawn now.
  bool has(const std::string& label) {
    Json listed = ask("app_ui_elements", {{"contains", label}});
    for (const Json& e : listed["result"]["elements"])
      if (e["label"] == label) return true;
    return false;
  }
  // The AI's click at the place of the last element of this label (the dialog's button, not
  // a ribbon tile of the same name).
  void ai_click_at(const std::string& label) {
    const Json e = element(label);
    ASSERT_FALSE(e.is_null()) << label;
    Json done = ask("mouse_click", {{"x", e["center_x"]}, {"y", e["center_y"]}});
    ASSERT_EQ(done["ok"], true) << done.dump();
  }
  void ai_click(const std::string& label) {
    Json done;
    ASSERT_TRUE(wait_until([&] { return (done = ask("click_element", {{"label", label}}))["ok"] == true; }))
        << label << ": " << done.dump();
  }
};

TEST_F(VaultWindow, ThePersonTestsAndSavesAVaultTheAiOpened) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  start_display("vault_window");
  FakeVault fake({{"tokens", {{"s.jeton", {"default", "lecture"}}}}}, dir);
  Data d;
  d.settings.ai_enabled = true;
  d.settings.ai_confirm_clients = false;
  const VaultKind kinds[] = {VaultKind::HashiCorp, VaultKind::BeyondTrust, VaultKind::Bitwarden};
  for (std::uint64_t i = 0; i < 3; ++i) {
    VaultConn v;
    v.id = i + 1;
    v.kind = kinds[i];
    v.name = fmt::format("Coffre {}", i + 1);
    v.minutes = 60;
    d.settings.vaults.push_back(v);
  }
  d.settings.vaults[0].url = fake.url();
  d.settings.vaults[0].method = "token";
  d.settings.vaults[0].secret = SecretString("s.jeton");
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  start_app();
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(discovery()); }, "the discovery file"));
  const Window w = focus_window();

  ai_click("Paramètres");
  ai_click("Identifiants");
  // Each kind's dialog, opened by the AI from its row's "Modifier…", kept as a picture.
  const char* pictures[] = {"vault_hashicorp.png", "vault_beyondtrust.png", "vault_bitwarden.png"};
  for (int i = 2; i >= 0; --i) {
    Json listed;
    ASSERT_TRUE(wait_until([&] {
      listed = ask("app_ui_elements", {{"contains", "Modifier…"}});
      return listed["ok"] == true && listed["result"]["elements"].size() == 3;
    })) << listed.dump();
    const Json row = listed["result"]["elements"][i];
    x("xdotool mousemove " + std::to_string(w.r.x + row["center_x"].get<int>()) + " " +
      std::to_string(w.r.y + row["center_y"].get<int>()) + " click 1");
    ASSERT_FALSE(element("Tester").is_null());
    settled();
    shoot(pictures[i]);
    if (i == 0) break;
    person_click(w, "Annuler");
    ASSERT_TRUE(wait_until([&] { return !has("Nom"); })) << "the dialog closed";
  }

  // The AI's click on "Tester" does nothing; the person's runs the test.
  ai_click_at("Tester");
  ai_click_at("Enregistrer");
  settled();
  EXPECT_TRUE(has("Nom")) << "still open";
  EXPECT_TRUE(fake.lines().empty());
  person_click(w, "Tester");
  ASSERT_TRUE(wait_until([&] { return fake.lines() == std::vector<std::string>{"GET /v1/auth/token/lookup-self"}; }));
  settled();
  shoot("vault_test_line.png");

  // Saved by the person: the data file holds it, last in the list.
  person_click(w, "Enregistrer");
  ASSERT_TRUE(wait_until([&] { return !has("Nom"); })) << "the dialog closed";
  EXPECT_EQ(stop_app(), 0);
  StoreOpen o = Store::open(data_file());
  auto* plain = std::get_if<load_outcome::Plain>(&o.outcome);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->data.settings.vaults.size(), 3u);
  EXPECT_EQ(plain->data.settings.vaults[2].id, 1u);
  EXPECT_EQ(plain->data.settings.vaults[2].secret.view(), "s.jeton");
}

}  // namespace
}  // namespace calv::testing
