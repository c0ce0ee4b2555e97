// The MCP server mode, answer by answer and byte for byte: the line loop alone with a tool
// call recorded, then the built program through real pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <csignal>
#include <fstream>
#include <iterator>

#include "base/spawn.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/mcp_tools.hpp"
#include "store/instance_lock.hpp"
#include "store/store.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace calv {
namespace {

// The expected initialize answer is cut around the protocol version, the one part that varies, and
// each case puts its own value between the halves. Keys stand in alphabetical order, as in the
// other answers.
const std::string kInit =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Pilote l'application Calvanesse )"
    R"(avec un pointeur et un clavier virtuels : la souris de l'utilisateur reste libre. Commencez par app_screenshot )"
    R"(ou app_ui_elements ; les coordonnées sont en pixels de la capture.","protocolVersion":)";
const std::string kInitEnd = R"(,"serverInfo":{"name":"calvanesse","version":"0.12.4"}}})";

// Records each tool call and answers "fait". The function made by fn() holds a pointer to this
// object, which therefore must outlive it.
struct Recorded {
  std::vector<std::pair<std::string, AiJson>> calls;
  McpToolCall fn() {
    return [this](const std::string& name, const AiJson& args) {
      calls.emplace_back(name, args);
      return mcp_text_content("fait");
    };
  }
};

TEST(McpLoop, AnswersByteForByte) {
  // An answer of nullopt means that the line gets no reply at all, which differs from an empty
  // reply.
  struct Case {
    std::string line;
    std::optional<std::string> answer;
  };
  // Leading byte order marks and surrounding blanks are dropped before parsing. A request without
  // an id is a notification and gets nothing, while an id of null still counts as an id. Valid
  // JSON that is not an object is ignored, whereas text that does not parse is answered with code
  // -32700 and a null id. The initialize answer repeats the client's version whatever its type,
  // even the number 1, and uses "2024-11-05" when there is none.
  const Case cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF  {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} \t", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"", std::nullopt},
      {" \t \u00A0\u3000", std::nullopt},
      {"\xEF\xBB\xBF", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"method":"tools/call","params":{"name":"app_state"}})", std::nullopt},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"é","method":"ping","params":7})", R"({"id":"é","jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":[2]},"method":"ping"})", R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2,"method":"nope"})", R"({"error":{"code":-32601,"message":"Méthode inconnue : nope"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3})", R"({"error":{"code":-32601,"message":"Méthode inconnue : "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":5})", R"({"error":{"code":-32601,"message":"Méthode inconnue : "},"id":3,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"ping"}])", std::nullopt},
      {"{}", std::nullopt},
      {"3", std::nullopt},
      {R"("ping")", std::nullopt},
      {"{", R"({"error":{"code":-32700,"message":"JSON invalide : syntax error while parsing object key - unexpected end of input; expected string literal at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} x)", R"({"error":{"code":-32700,"message":"JSON invalide : syntax error while parsing value - invalid literal; last read: '\"ping\"} x'; expected end of input at line 1 column 26"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"initialize"})", kInit + R"("2024-11-05")" + kInitEnd},
      {R"({"id":1,"method":"initialize","params":[]})", kInit + R"("2024-11-05")" + kInitEnd},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", kInit + R"("2025-03-26")" + kInitEnd},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":1}})", kInit + "1" + kInitEnd},
      {R"({"id":4,"method":"tools/call","params":{"name":"app_state","arguments":{"x":1}}})",
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"fait","type":"text"}]}})"},
  };
  Recorded rec;
  // One recorder serves the whole table, so the count checked afterwards covers every row,
  // including the tools/call without an id, which must not reach it.
  for (const Case& c : cases) EXPECT_EQ(mcp_answer_line(c.line, rec.fn()), c.answer) << c.line;
  // Only the one request with an id ran a tool; a call without params calls "" with {}.
  ASSERT_EQ(rec.calls.size(), 1u);
  // The arguments arrive as the object that was sent, not as text or wrapped in the params.
  EXPECT_EQ(rec.calls[0], (std::pair<std::string, AiJson>{"app_state", AiJson{{"x", 1}}}));
  EXPECT_TRUE(mcp_answer_line(R"({"id":5,"method":"tools/call","params":null})", rec.fn()).has_value());
  // A name that is not a string becomes "", yet the arguments pass through even though they are an
  // array. Checking them is left to whoever receives the call.
  EXPECT_TRUE(mcp_answer_line(R"({"id":6,"method":"tools/call","params":{"name":3,"arguments":[1]}})", rec.fn()).has_value());
  EXPECT_EQ(rec.calls[1], (std::pair<std::string, AiJson>{"", AiJson::object()}));
  EXPECT_EQ(rec.calls[2], (std::pair<std::string, AiJson>{"", AiJson::array({1})}));
}

// Pins the size of the table, its two ends and a sample of schemas. Adding or removing a tool
// means changing the count here.
TEST(McpTools, TheTableAsOffered) {
  const AiJson tools = mcp_tool_list();
  ASSERT_EQ(tools.size(), 23u);
  EXPECT_EQ(tools.front()["name"], "app_state");
  EXPECT_EQ(tools.back()["name"], "import_sessions");
  // Returns a copy of the tool, or a null value for an unknown name, so a renamed tool makes the
  // comparison that uses it fail.
  auto tool = [&](std::string_view name) {
    for (const AiJson& t : tools)
      if (t["name"] == name) return t;
    return AiJson();
  };
  // A tool without parameters still carries empty properties and required members; they are not
  // left out.
  EXPECT_EQ(tool("app_state")["inputSchema"].dump(), R"({"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(tool("mouse_click")["inputSchema"].dump(),
            R"({"properties":{"button":{"default":"left","enum":["left","right","middle"],"type":"string"},)"
            R"("double":{"default":false,"type":"boolean"},)"
            R"("x":{"description":"Pixels de la capture d'écran, depuis le bord gauche","type":"number"},)"
            R"("y":{"description":"Pixels depuis le haut","type":"number"}},"required":["x","y"],"type":"object"})");
  // The order of the required names is compared too, since JSON arrays are ordered.
  EXPECT_EQ(tool("mouse_scroll")["inputSchema"]["required"], AiJson::parse(R"(["x","y","dy"])"));
  EXPECT_EQ(tool("mouse_drag")["inputSchema"]["properties"]["x2"].dump(), R"({"type":"number"})");
  EXPECT_EQ(tool("mouse_drag")["inputSchema"]["properties"]["steps"].dump(), R"({"default":12,"type":"integer"})");
  EXPECT_EQ(tool("list_entries")["inputSchema"]["properties"]["limit"].dump(), R"({"default":200,"type":"integer"})");
  EXPECT_EQ(tool("click_element")["inputSchema"]["properties"]["button"].dump(), R"({"enum":["left","right"],"type":"string"})");
  EXPECT_EQ(tool("create_entry")["inputSchema"]["properties"]["tags"].dump(), R"({"items":{"type":"string"},"type":"array"})");
  EXPECT_EQ(tool("create_entry")["inputSchema"]["properties"]["kind"]["enum"].size(), 10u);
  EXPECT_EQ(tool("import_sessions")["inputSchema"]["properties"]["tool"]["enum"][0], "beyondtrust");
  // The doubled backslash means that the description holds a backslash followed by the letter n,
  // not a line feed.
  EXPECT_NE(tool("send_text")["description"].get<std::string>().find("(\\n = Entrée)"), std::string::npos);
  EXPECT_NE(tool("get_credentials")["description"].get<std::string>().find("Paramètres › Sécurité"), std::string::npos);
  // A second call must give an equal table, so building it may not depend on an earlier call.
  EXPECT_EQ(mcp_tool_list(), tools);
}

TEST(McpResults, RepliesBecomeContent) {
  struct Case {
    std::string name, reply, result;
  };
  // A result is printed with an indent of two spaces, and a missing one becomes "null". The
  // screenshot replies fall back on empty data and 0×0 when fields are missing; a session reply
  // without an image joins its note and text with a line feed, so a result of 5, which has
  // neither, gives just that line feed. A reply without "ok" counts as a failure; "Erreur"
  // replaces only an absent error, while an empty one stays empty.
  const Case cases[] = {
      {"app_state", R"({"ok":true,"result":{"b":1,"a":[]}})", R"({"content":[{"text":"{\n  \"a\": [],\n  \"b\": 1\n}","type":"text"}]})"},
      {"app_state", R"({"ok":true})", R"({"content":[{"text":"null","type":"text"}]})"},
      {"app_screenshot", R"({"ok":true})",
       R"({"content":[{"data":"","mimeType":"image/png","type":"image"},{"text":"Capture 0×0 pixels","type":"text"}]})"},
      {"app_screenshot", R"({"ok":true,"result":{"png_base64":"QUJD","width":1920,"height":1080}})",
       R"({"content":[{"data":"QUJD","mimeType":"image/png","type":"image"},{"text":"Capture 1920×1080 pixels","type":"text"}]})"},
      {"session_screenshot", R"({"ok":true,"result":{"png_base64":"QQ==","session":"web","width":800,"height":600}})",
       R"({"content":[{"data":"QQ==","mimeType":"image/png","type":"image"},{"text":"Session web : 800×600 pixels","type":"text"}]})"},
      {"session_screenshot", R"({"ok":true,"result":{"note":"n","text":"t"}})", R"({"content":[{"text":"n\nt","type":"text"}]})"},
      {"session_screenshot", R"({"ok":true,"result":5})", R"({"content":[{"text":"\n","type":"text"}]})"},
      {"x", R"({"ok":false})", R"({"content":[{"text":"Erreur","type":"text"}],"isError":true})"},
      {"x", R"({"ok":false,"error":""})", R"({"content":[{"text":"","type":"text"}],"isError":true})"},
      {"x", R"({})", R"({"content":[{"text":"Erreur","type":"text"}],"isError":true})"},
      {"x", R"({"error":"Jeton refusé","ok":false})", R"({"content":[{"text":"Jeton refusé","type":"text"}],"isError":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(mcp_result_of_reply(c.name, c.reply).dump(), c.result) << c.reply;
}

// ---- the built program ----

struct Program {
  // All that the program wrote on its standard output, up to the end of file.
  std::string out;
  // Keeps its default value when the program could not be started or waited for.
  ExitStatus status;
};

// Gives each test a folder of its own, named after the process id and the test, so tests running
// at the same time share neither a configuration nor a lock.
struct McpProgram : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("calv_mcp_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an interrupted run could carry the same name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "config" / "Calvanesse");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Where the program keeps its files when XDG_CONFIG_HOME is set as in run(). Tests place the
  // lock or the data here before the program starts.
  std::filesystem::path folder() const { return dir / "config" / "Calvanesse"; }

  // Runs `calvanesse --mcp` with `input` on its standard input, its configuration in the
  // test's folder, DISPLAY as given (none when empty).
  Program run(const std::string& input, const std::string& display = "") {
    const auto in_file = dir / "entree";
    // The stream is a temporary, destroyed at the end of this statement. The text is thus flushed
    // and the file closed before it is opened for reading.
    std::ofstream(in_file, std::ios::binary) << input;
    // With a file as input the server meets the end of file after the last line, and that is what
    // lets it finish by itself.
    UniqueFd in(::open(in_file.c_str(), O_RDONLY | O_CLOEXEC));
    SpawnOptions o;
    o.argv = {CALV_BUILD_DIR "/calvanesse", "--mcp"};
    o.in = Stdio::from_fd(in.get());
    o.out = Stdio::pipe();
    o.err = Stdio::null();
    // Variables without a value are removed from the child's environment, so the desktop session
    // in which the tests run cannot lend its display to the program.
    o.env = {{"XDG_CONFIG_HOME", (dir / "config").string()},
             {"HOME", dir.string()},
             {"APPDATA", std::nullopt},
             {"WAYLAND_DISPLAY", std::nullopt},
             {"DISPLAY", display.empty() ? std::nullopt : std::optional<std::string>(display)}};
    auto child = spawn(o);
    EXPECT_TRUE(child.has_value());
    Program p;
    // The failure is already recorded above; the empty result makes the comparisons of the caller
    // fail as well, without a crash.
    if (!child) return p;
    char buf[65536];
    // Reads to the end before waiting. The other way round, a program that fills the pipe would
    // block on its write and never exit. The end comes only when no process holds the write end
    // any more, so a window started by the server must not keep it open.
    for (ssize_t n; (n = ::read(child->stdout_pipe().get(), buf, sizeof buf)) > 0;) p.out.append(buf, static_cast<std::size_t>(n));
    auto st = child->wait();
    if (st) p.status = *st;
    return p;
  }
};

TEST_F(McpProgram, ThroughRealPipes) {
  // Seven lines, of which four are answered: both pings, the broken "{" and tools/list. The empty
  // line, the notification and the array leave no trace in the output. The first line also shows
  // that a byte order mark and a carriage return are tolerated.
  const std::string input =
      "\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
      "\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "[1]\n"
      "{\n"
      "{\"id\":\"t\",\"method\":\"tools/list\"}\n"
      "{\"id\":9,\"method\":\"ping\"}";  // the last line may end without a line feed
  Program p = run(input);
  EXPECT_TRUE(p.status.success()) << p.status.describe();
  // Built from the table in this process, so this test checks the transport and the envelope,
  // while the contents of the table are checked by McpTools.
  const std::string list = AiJson{{"id", "t"}, {"jsonrpc", "2.0"}, {"result", {{"tools", mcp_tool_list()}}}}.dump();
  EXPECT_EQ(p.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                   "{\"error\":{\"code\":-32700,\"message\":\"JSON invalide : syntax error while parsing object key - "
                   "unexpected end of input; expected string literal at line 1 column 1\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n" +
                       list + "\n{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// Unlike broken JSON, which gets an error and lets the loop go on, bytes that are not UTF-8 stop
// it. The ping with id 2 stays unanswered, and the exit status is still a success.
TEST_F(McpProgram, ALineThatIsNotUtf8EndsTheServer) {
  Program p = run("{\"id\":1,\"method\":\"ping\"}\n\xff\xfe\n{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_TRUE(p.status.success());
  EXPECT_EQ(p.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// run() always reads the output to its end, so this test starts the program itself, with a pipe
// that has no reader.
TEST_F(McpProgram, ClosedOutputEndsTheServer) {
  int out[2];
  // Both ends are closed on exec. If the child inherited the read end, the pipe would still have a
  // reader and its write would succeed.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(out[0]);  // nobody reads: the first answer fails
  const auto in_file = dir / "entree";
  std::ofstream(in_file) << "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n";
  UniqueFd in(::open(in_file.c_str(), O_RDONLY | O_CLOEXEC));
  SpawnOptions o;
  o.argv = {CALV_BUILD_DIR "/calvanesse", "--mcp"};
  o.in = Stdio::from_fd(in.get());
  o.out = Stdio::from_fd(out[1]);
  auto child = spawn(o);
  ::close(out[1]);
  ASSERT_TRUE(child.has_value());
  auto st = child->wait();
  ASSERT_TRUE(st.has_value());
  // A success here also shows that the process was not killed by SIGPIPE, which by default ends a
  // program that writes to a pipe without a reader.
  EXPECT_TRUE(st->success()) << st->describe();
}

// The window runs with AI control off: its lock is held and there is no discovery file. The
// call says so at once and starts nothing.
TEST_F(McpProgram, LockProbeWhenTheWindowRunsWithoutControl) {
  // The variable has to live until the program has ended, since the server must find the lock
  // taken at the moment it tries it.
  InstanceLockAttempt lock = try_instance_lock(folder() / "donnees.json");
  ASSERT_GE(lock.fd.get(), 0);
  Program p = run("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"app_state\"}}\n");
  EXPECT_TRUE(p.status.success());
  // The refusal is an ordinary result marked as an error, not a JSON-RPC error object; the true
  // argument makes the difference.
  const AiJson answer{{"id", 1}, {"jsonrpc", "2.0"}, {"result", mcp_text_content(kMcpControlOff, true)}};
  EXPECT_EQ(p.out, answer.dump() + "\n");
}

// No window runs: the call starts the program with --ai under Xvfb, waits for its discovery
// file and returns its answer; the next call goes over the same connection.
TEST_F(McpProgram, StartsTheWindowWhenNoneRuns) {
  // Declared first and so destroyed last: the display is still there while the window is being
  // ended below.
  testing::TestXvfb xvfb;
  if (!xvfb.started()) GTEST_SKIP() << "Xvfb did not start";
  // The window's data: no question about the MCP server's connection.
  Data d;
  d.settings.ai_confirm_clients = false;
  {
    // The inner scope ends the store before the program opens the same file.
    StoreOpen o = Store::open(folder() / "donnees.json");
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  // The second name differs from the first only in its capitals and must be refused, so command
  // names are compared with case. That refusal comes from the window, which shows that the
  // connection still works after the first call.
  Program p = run(
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"app_state\"}}\n"
      "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"App_State\"}}\n",
      xvfb.display());
  EXPECT_TRUE(p.status.success());
  // The state of the application varies from run to run, so the first answer is parsed and
  // searched; only the second is compared byte for byte.
  const auto nl = p.out.find('\n');
  ASSERT_NE(nl, std::string::npos) << p.out;
  const AiJson first = AiJson::parse(p.out.substr(0, nl));
  const std::string text = first["result"]["content"][0]["text"].get<std::string>();
  EXPECT_FALSE(first["result"].contains("isError")) << text;
  // The space after the colon comes from the indented printing of results.
  EXPECT_NE(text.find("\"locked\": false"), std::string::npos) << text;
  const AiJson refused{{"id", 2}, {"jsonrpc", "2.0"}, {"result", mcp_text_content("Commande inconnue : App_State", true)}};
  // Everything after the first line feed must be this one line, so extra output of any kind also
  // fails the test.
  EXPECT_EQ(p.out.substr(nl + 1), refused.dump() + "\n");
  // The window outlives the server: it is ended here, through its discovery file's pid.
  std::ifstream f(folder() / "ai-control.json");
  AiJson info = AiJson::parse(f);
  // Read before the signal is sent, while the file is certain to describe the running window.
  const pid_t window = info["pid"].get<pid_t>();
  ::kill(window, SIGTERM);
  // Gone, or a zombie left to whoever adopted it.
  EXPECT_TRUE(testing::wait_until([&] {
    // In /proc the state letter follows the command name in parentheses, as in "812 (name) Z 1".
    // An empty text means that the file could not be read because the process is gone. Either case
    // ends the wait.
    std::ifstream stat("/proc/" + std::to_string(window) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    return all.empty() || all.find(") Z ") != std::string::npos;
  }));
}

// Without a display the started program never opens its window nor its channel: the call
// gives up after its 25 seconds of attempts with the text that says so.
TEST_F(McpProgram, GivesUpWhenTheStartedWindowNeverAnswers) {
  // The display is left at its empty default, so the child gets no DISPLAY. The lock in this fresh
  // folder is free, unlike in LockProbeWhenTheWindowRunsWithoutControl, and the server therefore
  // goes on to start the program.
  Program p = run("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"app_state\"}}\n");
  EXPECT_TRUE(p.status.success());
  // Giving up is reported as a tool result with the error mark, and the server itself still ends
  // with a success.
  const AiJson answer{{"id", 1}, {"jsonrpc", "2.0"}, {"result", mcp_text_content(kMcpNoAnswer, true)}};
  EXPECT_EQ(p.out, answer.dump() + "\n");
}

}  // namespace
}  // namespace calv
