// The AI control channel as an outside program uses it: a python3 client that reads the
// discovery file of a real window's configuration folder, sends request lines with its token
// on one connection and prints the reply lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/program_window.hpp"

namespace calv::testing {

class PythonControl {
 public:
  using Json = nlohmann::json;
  // `dir` is the program window's folder (its configuration lies in dir/config).
  explicit PythonControl(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path discovery() const { return dir_ / "config" / "Calvanesse" / "ai-control.json"; }

  // Sends the requests through the python client, one connection for all of them; the replies.
  std::vector<Json> ask(const std::vector<Json>& requests) const {
    static constexpr const char* kClient = R"(import json, socket, sys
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
    const auto script = dir_ / "client.py", input = dir_ / "requetes.jsonl";
    std::ofstream(script) << kClient;
    {
      std::ofstream in(input);
      for (const Json& r : requests) in << r.dump() << "\n";
    }
    const std::string out =
        run_capture("/usr/bin/python3 " + script.string() + " " + discovery().string() + " < " + input.string());
    std::vector<Json> replies;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
      replies.push_back(Json::parse(out.substr(at, nl - at)));
    EXPECT_EQ(replies.size(), requests.size()) << out;
    return replies;
  }
  Json ask1(const std::string& cmd, const Json& args = nullptr) const {
    Json rq{{"cmd", cmd}};
    if (!args.is_null()) rq["args"] = args;
    auto r = ask({rq});
    return r.empty() ? Json() : r[0];
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace calv::testing
