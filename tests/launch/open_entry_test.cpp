// Opening an entry: the order and texts of the checks, default ports, the terminal grid, the
// PowerShell and command lines (through a stand-in pwsh that writes down its arguments), and
// the session record's status, closing and recording size event.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launch/open_entry.hpp"
#include "model/tree_ops.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

using namespace std::chrono_literals;

// Test entries leave the port at 0, so opening one falls back on the default port of its kind: the
// PowerShell test below sets no port and expects 5985 on the command line.
Entry make(EntryKind kind, std::string host) {
  Entry e;
  e.id = 9;
  e.kind = kind;
  e.name = "Essai";
  e.host = std::move(host);
  e.port = 0;
  return e;
}

// Each call makes its own Waker and leaves the area, cell metrics and terminal size at their
// defaults; tests that need those fill them in afterwards.
OpenContext context() {
  OpenContext ctx;
  ctx.session_id = 5;
  ctx.waker = std::make_shared<Waker>();
  return ctx;
}

// Success comes back as the marker "<ouverte>", which matches none of the expected texts, so an
// entry that opens by mistake shows up as a plain string mismatch and error() is never read from a
// successful result.
std::string error_of(const Entry& e, std::string_view user = {}, std::string_view password = {},
                     std::string_view domain = {}) {
  auto r = open_entry_session(e, user, SecretString(password), domain, Settings{}, context());
  return r ? std::string("<ouverte>") : r.error();
}

TEST(OpenEntry, ChecksComeInOrderWithTheirTexts) {
  // These are compared whole with what the user would see, so rewording a message means changing
  // it here too.
  const std::string host = "Nom d'hôte vide ou invalide", user = "Nom d'utilisateur invalide",
                    domain = "Domaine invalide (lettres, chiffres, point et tiret uniquement)",
                    password = "Le mot de passe contient un retour à la ligne",
                    tunnel = "Ce tunnel de protocole s'ouvre depuis la console d'accès BeyondTrust";
  struct Case {
    EntryKind kind;
    std::string host, user, password, domain, expected;
  };
  // A Tunnel passes through the host, user, domain and password checks and is then refused with
  // its own text. Expecting `tunnel` therefore means that each earlier check accepted its field,
  // without starting a process. The rows with several faults fix the order: a bad user with a bad
  // domain gives the user text, and a Command with an empty command and the password "x\n" gives
  // the password text. The password holding a NUL needs its length of 6, since a plain literal
  // would stop at "mot" and pass.
  const Case cases[] = {
      // Host: trimmed, then the character set.
      {EntryKind::Tunnel, "  srv-01 \t", "", "", "", tunnel},
      {EntryKind::Tunnel, "srv 01", "", "", "", host},
      {EntryKind::Tunnel, "srvé", "", "", "", host},
      {EntryKind::Tunnel, "", "", "", "", host},
      {EntryKind::Tunnel, "h;id", "", "", "", host},
      {EntryKind::Tunnel, "[::1]:22", "", "", "", tunnel},
      // Kinds without a host check.
      {EntryKind::Command, "", "", "", "", "Commande vide"},
      {EntryKind::RustDesk, " - - ", "", "", "", "ID RustDesk vide ou invalide"},
      {EntryKind::Folder, "", "", "", "", "Cette entrée ne s'ouvre pas"},
      {EntryKind::Credential, "", "", "", "", "Cette entrée ne s'ouvre pas"},
      // User, domain, password, in that order.
      {EntryKind::Tunnel, "srv", "CORP\\admin", "", "", tunnel},
      {EntryKind::Tunnel, "srv", "ad min", "", "", user},
      {EntryKind::Tunnel, "srv", "o'brien", "", "", user},
      {EntryKind::Tunnel, "srv", "", "", "a_b:c", tunnel},
      {EntryKind::Tunnel, "srv", "", "", "a b", domain},
      {EntryKind::Tunnel, "srv", "", "", "dömaine", domain},
      {EntryKind::Tunnel, "srv", "", "mot\rde", "", password},
      {EntryKind::Tunnel, "srv", "", "mot\nde", "", password},
      {EntryKind::Tunnel, "srv", "", std::string("mot\0de", 6), "", password},
      {EntryKind::Web, "", "", "secret\r", "", password},
      {EntryKind::Tunnel, "bad host", "bad user", "", "", host},
      {EntryKind::Tunnel, "srv", "bad user", "", "bad domain", user},
      {EntryKind::Tunnel, "srv", "", "x\n", "bad domain", domain},
      {EntryKind::Command, "", "", "x\n", "", password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " / " + c.user + " / " + c.domain);
    EXPECT_EQ(error_of(make(c.kind, c.host), c.user, c.password, c.domain), c.expected);
  }
  // The gateway has no column in the table. The host is valid here, so the space in "gw 1" is the
  // one fault left to report.
  Entry rdp = make(EntryKind::Rdp, "srv");
  rdp.rdp_gateway = "gw 1";
  EXPECT_EQ(error_of(rdp), "Passerelle RD Gateway invalide");
}

TEST(OpenEntry, DefaultPortsByKind) {
  // A 0 means that the kind has no port of its own. The number of the kind is printed on failure
  // to tell which row broke.
  const std::pair<EntryKind, std::uint16_t> cases[] = {
      {EntryKind::Rdp, 3389},   {EntryKind::Ssh, 22},        {EntryKind::Vnc, 5900},
      {EntryKind::Telnet, 23},  {EntryKind::Web, 443},       {EntryKind::PowerShell, 5985},
      {EntryKind::Command, 0},  {EntryKind::Folder, 0},      {EntryKind::Credential, 0},
      {EntryKind::Tunnel, 0},   {EntryKind::RustDesk, 0},
  };
  for (auto [kind, port] : cases) EXPECT_EQ(default_port(kind), port) << static_cast<int>(kind);
}

TEST(OpenEntry, TerminalGridFitsTheArea) {
  // 1000 / 8.4 would be 119 columns and 600 / 17 would be 35 rows; the expected 117 by 34 is
  // smaller because part of the area is kept back from the cells. The zoom divides the pixels
  // first: 500 pixels at the floor of 0.5 are 1000 points, or 100 columns of 10, of which 98
  // remain.
  EXPECT_EQ(fit_terminal_grid(1000, 600, 1.0f, 8.4f, 17.0f), (TermSize{117, 34}));
  // At zoom 2 the same pixels hold half the points.
  EXPECT_EQ(fit_terminal_grid(2000, 1200, 2.0f, 8.4f, 17.0f), (TermSize{117, 34}));
  // An empty area gives the minimum; a huge one the maximum.
  EXPECT_EQ(fit_terminal_grid(0, 0, 1.0f, 8.4f, 17.0f), (TermSize{10, 3}));
  // Negative areas must end at the same minimum as empty ones and not wrap round to a huge grid.
  EXPECT_EQ(fit_terminal_grid(-50, -50, 1.0f, 8.4f, 17.0f), (TermSize{10, 3}));
  EXPECT_EQ(fit_terminal_grid(100000, 100000, 1.0f, 1.0f, 1.0f), (TermSize{1000, 500}));
  // A zoom below 0.5 counts as 0.5.
  EXPECT_EQ(fit_terminal_grid(500, 300, 0.1f, 10.0f, 10.0f), (TermSize{98, 58}));
  // Without a cell size the grid keeps its value.
  EXPECT_EQ(fit_terminal_grid(1000, 600, 1.0f, 0.0f, 17.0f), std::nullopt);
  // A negative cell height is treated like a missing one: no grid at all, where the minimum grid
  // would shrink a terminal that was fine.
  EXPECT_EQ(fit_terminal_grid(1000, 600, 1.0f, 8.4f, -1.0f), std::nullopt);

  // New terminals get the grid of the context's area with the font's cell at the settings'
  // size, kept to 8..32 points; without a cell, or one without a size, the previous size.
  OpenContext ctx = context();
  ctx.area_w = 1000;
  ctx.area_h = 600;
  Settings st;
  st.term_font_size = 90;
  // This size differs from the minimum and from the 117 by 34 computed below, so the fallback
  // can't be mistaken for either.
  const TermSize kept{90, 30};
  EXPECT_EQ(new_terminal_size(st, ctx, kept), kept);
  // The setting of 90 is out of range, so the callback must be asked for 32. That check counts
  // only if the callback runs, which the 117 by 34 expected next proves, as it comes from the cell
  // returned here.
  ctx.cell_metrics = [](float size) {
    EXPECT_EQ(size, 32.0f) << "the font size is kept to 8..32";
    return CellMetrics{8.4f, 17.0f};
  };
  EXPECT_EQ(new_terminal_size(st, ctx, kept), (TermSize{117, 34}));
  ctx.cell_metrics = [](float) { return CellMetrics{0, 0}; };
  EXPECT_EQ(new_terminal_size(st, ctx, kept), kept);
}

// Opens `e` with new terminals of `size` into `s`; its screen has that size.
void open_at_size(Session& s, const Entry& e, TermSize size) {
  // An ASSERT leaves just this helper, not the test that called it, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. The screen's size is read before the first poll: it has to be right
  // from the start, not after a later resize.
  OpenContext ctx = context();
  ctx.term_size = size;
  auto kind = open_entry_session(e, "", SecretString(), "", Settings{}, ctx);
  ASSERT_TRUE(kind) << kind.error();
  s.kind = std::move(*kind);
  EXPECT_EQ(s.term()->screen().cols, size.cols);
  EXPECT_EQ(s.term()->screen().rows, size.rows);
}

TEST(OpenEntry, TerminalsStartAtTheSizeOfTheirContext) {
  Entry e = make(EntryKind::Command, "");
  // stty reads the size from the terminal itself, so this checks what the child process sees and
  // not just the screen model. `exit 0` ends the shell before the interactive one that follows
  // every command.
  e.command = "stty size; exit 0";
  Session s;
  ASSERT_NO_FATAL_FAILURE(open_at_size(s, e, {100, 30}));
  // The output and the end of the child reach the session through poll, so the loop has to keep
  // calling it; the deadline stops a child that hangs.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until && !s.ended();) {
    s.poll(std::nullopt);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(s.ended());
  // stty prints rows before columns, so the size {100, 30} reads "30 100".
  EXPECT_NE(s.term()->screen().screen_text().find("30 100"), std::string::npos) << s.term()->screen().screen_text();
}

TEST(OpenEntry, PowerShellAndCommandLines) {
  // Without a user there is no credential, and the domain "CORP" is left out as well.
  EXPECT_EQ(powershell_command("srv-01", 5985, "", "CORP"),
            "pwsh -NoLogo -NoExit -Command \"Enter-PSSession -ComputerName 'srv-01' -Port 5985\"");
  // The script stands between double quotes on a shell command line, so each `$` carries a
  // backslash; otherwise the shell would replace `$c` with its own, normally empty, variable
  // before pwsh saw it.
  EXPECT_EQ(powershell_command("srv-01", 5986, "admin", "CORP"),
            "pwsh -NoLogo -NoExit -Command \"\\$c = New-Object System.Management.Automation.PSCredential("
            "'CORP\\admin', (Read-Host -AsSecureString -Prompt 'Mot de passe')); Enter-PSSession -ComputerName "
            "'srv-01' -Port 5986 -Credential \\$c\"");
  // A user that already names its domain keeps it alone.
  EXPECT_NE(powershell_command("h", 1, "DOM\\bob", "CORP").find("PSCredential('DOM\\bob',"), std::string::npos);
  // The shell that follows the command replaces the one that ran it, and /bin/sh stands in when
  // SHELL is unset or empty.
  EXPECT_EQ(command_session_command("htop"), "htop; exec \"${SHELL:-/bin/sh}\" -i");
}

// A folder with a stand-in pwsh on PATH for the duration of a test.
struct StandInPath : ::testing::Test {
  std::filesystem::path dir;
  // PATH belongs to the whole process, so the value found in SetUp is put back in TearDown for the
  // tests that follow.
  std::string old_path;

  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's folder. What an earlier run may have left under the same name is removed first.
    dir = std::filesystem::temp_directory_path() / ("calv_open_entry_" + std::to_string(::getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  void path_with_only(const std::filesystem::path& folder) {
    ::setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  // A file that doesn't exist yet reads as an empty string, so a test can call this repeatedly
  // while it waits for a child to write.
  std::string slurp(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Polls before testing `done`, so the condition sees the newest state. Gives false after 20
  // seconds and leaves the failure to the caller's ASSERT.
  static bool pump(Session& s, const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      s.poll(std::nullopt);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST_F(StandInPath, PowerShellRunsPwshWithTheScriptUnexpandedAndTypesThePassword) {
  // No pwsh anywhere on PATH.
  std::filesystem::create_directories(dir / "vide");
  ::setenv("PATH", (dir / "vide").c_str(), 1);
  // PATH is the empty folder alone, so the result is the same on a machine that has pwsh.
  EXPECT_EQ(error_of(make(EntryKind::PowerShell, "srv-01"), "admin", "pw", "CORP"),
            "PowerShell (pwsh) n'est pas installé sur ce poste");

  // The stand-in writes down its arguments, then asks for the password as Read-Host would.
  const std::string argv_file = (dir / "argv.txt").string(), pw_file = (dir / "pw.txt").string();
  {
    // The block closes the script before it is run: its text must be on disk, and Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream pwsh(dir / "pwsh");
    // Each argument gets its own line between < and >, so a wrong split or a lost quote shows. The
    // password is written without a newline and can be compared exactly.
    pwsh << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" << argv_file
         << "'\nprintf 'Mot de passe : '\nread p\nprintf '%s' \"$p\" > '" << pw_file << "'\n";
  }
  std::filesystem::permissions(dir / "pwsh", std::filesystem::perms::owner_all);
  path_with_only(dir);
  Session s;
  // The spaces round the host must be gone from the arguments. The `$` in the password shows that
  // no shell expands it on its way to the prompt.
  auto kind = open_entry_session(make(EntryKind::PowerShell, " srv-01 "), "admin", SecretString("s3cr$t"), "CORP",
                                 Settings{}, context());
  ASSERT_TRUE(kind) << kind.error();
  s.kind = std::move(*kind);
  ASSERT_NE(s.term(), nullptr);
  // The script ends after it has read a line and written both files, so they are complete once the
  // session has ended.
  ASSERT_TRUE(pump(s, [&] { return s.ended(); })) << s.term()->screen().screen_text();
  // The backslashes of the command line are gone: pwsh gets `$c` itself, the script is one single
  // argument, and the password is not among the arguments.
  EXPECT_EQ(slurp("argv.txt"),
            "<-NoLogo>\n<-NoExit>\n<-Command>\n<$c = New-Object System.Management.Automation.PSCredential("
            "'CORP\\admin', (Read-Host -AsSecureString -Prompt 'Mot de passe')); Enter-PSSession -ComputerName "
            "'srv-01' -Port 5985 -Credential $c>\n");
  EXPECT_EQ(slurp("pw.txt"), "s3cr$t");
  // An exit code of 0 gives the label without a code; the SessionRecord test below has the form
  // with one.
  EXPECT_EQ(s.status_label(), "Session terminée");
}

TEST_F(StandInPath, CommandRunsThenLeavesTheShellOpenUntilClosed) {
  // The user's shell is the stand-in: it writes down how it was started, then waits.
  const std::string shell_file = (dir / "shell.txt").string();
  {
    std::ofstream sh(dir / "shell");
    // `sleep` keeps the session running while the test looks at it, and `exec` puts it in the
    // place of the script, so no second process is left behind it.
    sh << "#!/bin/sh\nprintf '%s' \"$*\" > '" << shell_file << "'\nexec sleep 60\n";
  }
  std::filesystem::permissions(dir / "shell", std::filesystem::perms::owner_all);
  const char* old_shell = std::getenv("SHELL");
  // Copied because setenv may invalidate the pointer that getenv gave; after that, old_shell
  // serves just to tell whether SHELL was set.
  const std::string saved_shell = old_shell ? old_shell : "";
  ::setenv("SHELL", (dir / "shell").c_str(), 1);
  Entry e = make(EntryKind::Command, "");
  e.command = "  echo ran > '" + (dir / "ran.txt").string() + "'  ";
  auto kind = open_entry_session(e, "", SecretString(), "", Settings{}, context());
  if (old_shell) ::setenv("SHELL", saved_shell.c_str(), 1);
  else ::unsetenv("SHELL");
  ASSERT_TRUE(kind) << kind.error();
  Session s;
  s.kind = std::move(*kind);
  std::string log;
  int closes = 0;
  // The terminal takes ownership of the sink, so the sink reports through pointers to the test's
  // own variables.
  struct Sink : TermOutputSink {
    std::string* out;
    int* closes;
    Sink(std::string* o, int* c) : out(o), closes(c) {}
    void write(std::string_view b) override { out->append(b); }
    void close() override { ++*closes; }
  };
  s.term()->add_sink(std::make_unique<Sink>(&log, &closes));
  // "-i" appears once the command has finished and the shell has replaced it, so ran.txt can be
  // read next without another wait.
  ASSERT_TRUE(pump(s, [&] { return slurp("shell.txt") == "-i"; }));
  EXPECT_EQ(slurp("ran.txt"), "ran\n");
  EXPECT_FALSE(s.ended());
  // Closing a running session shows "Session fermée"; the sinks are finished once.
  s.close();
  EXPECT_EQ(s.status_label(), "Session fermée");
  // Neither a second close nor a later poll may change the label or finish the sinks again.
  s.close();
  s.poll(std::nullopt);
  EXPECT_EQ(s.status_label(), "Session fermée");
  EXPECT_EQ(closes, 1);
}

TEST(OpenEntry, TelnetSessionTalksToAServerOnItsPort) {
  // A server on 127.0.0.1 that greets, then hangs up.
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ls, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this as the room available. The port was left at 0 in the bind, so the
  // kernel chose a free one, which getsockname then writes into `a`.
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ls, 1), 0);
  ASSERT_EQ(::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The socket is listening before the thread starts, so a client that connects before accept is
  // simply queued. The 200 ms before hanging up give the session time to be seen as Active.
  std::thread server([ls] {
    int c = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    // The size less one keeps the literal's closing NUL off the wire.
    const char hello[] = "bonjour\r\n";
    (void)!::write(c, hello, sizeof hello - 1);
    std::this_thread::sleep_for(200ms);
    ::close(c);
  });
  Entry e = make(EntryKind::Telnet, "127.0.0.1");
  e.port = ntohs(a.sin_port);
  Session s;
  ASSERT_NO_FATAL_FAILURE(open_at_size(s, e, {90, 20}));
  // Active is a passing state that is over by the time the loop stops, so it is remembered when
  // seen.
  bool active = false;
  testing::wait_until([&] {
    s.poll(std::nullopt);
    active = active || s.status_label() == "Active";
    return s.ended();
  });
  server.join();
  ::close(ls);
  EXPECT_TRUE(active);
  EXPECT_NE(s.term()->screen().screen_text().find("bonjour"), std::string::npos);
  ASSERT_TRUE(s.ended());
  // The wording of the end isn't fixed here, just that there is one.
  EXPECT_FALSE(s.status_label().empty());
}

TEST(SessionRecord, StatusLabelsAndTheSizeEvent) {
  Session s;
  auto kind = open_entry_session(
      [] {
        // `exit 2` is the command of the entry, so the code has to travel from the child's shell
        // to the label.
        Entry e = make(EntryKind::Command, "");
        e.command = "exit 2";
        return e;
      }(),
      "", SecretString(), "", Settings{}, context());
  ASSERT_TRUE(kind) << kind.error();
  s.kind = std::move(*kind);
  // Checked before the first poll, while the record has taken in nothing from the child.
  EXPECT_EQ(s.status_label(), "Démarrage…");
  // The first output makes a terminal Active; "Active" is its label.
  testing::wait_until([&] {
    s.poll(std::nullopt);
    return s.ended();
  });
  // `exit 2` ends the command; the interactive shell after it never runs.
  EXPECT_EQ(s.status_label(), "Session terminée (code 2)");
  s.close();
  EXPECT_EQ(s.status_label(), "Session terminée (code 2)") << "an end text stays";
  // A terminal has no outside window to move; it may always leave its tab.
  s.move_outside_window(0x123);
  EXPECT_TRUE(s.can_leave_tab());

  // Columns then rows, each as 16 bits with the low byte first: 120 is 78 00 and 30 is 1E 00. The
  // length of 4 is needed because the text holds NUL bytes.
  EXPECT_EQ(record_size_event_data(120, 30), std::string("\x78\x00\x1E\x00", 4));
  // Values above 255 show the byte order: 300 is 0x012C, written 2C 01, and 1000 is 0x03E8,
  // written E8 03.
  EXPECT_EQ(record_size_event_data(300, 1000), std::string("\x2C\x01\xE8\x03", 4));
}

}  // namespace
}  // namespace calv
