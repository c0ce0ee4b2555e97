// A session bus of the test's own: dbus-daemon with a configuration that activates services
// only from the folders the test names (none: nothing can be activated), stopped with the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace calv::testing {

class PrivateBus {
 public:
  PrivateBus(const std::filesystem::path& dir, const std::vector<std::string>& service_dirs) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    std::filesystem::create_directories(dir / "bus");
    std::filesystem::create_directories(dir / "no-services");
    const auto conf = dir / "bus.conf";
    std::ofstream c(conf);
    c << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
         "<type>session</type>\n<listen>unix:path=" << (dir / "bus/socket").string() << "</listen>\n"
      << "<auth>EXTERNAL</auth>\n<servicedir>" << (dir / "no-services").string() << "</servicedir>\n";
    for (const auto& s : service_dirs) c << "<servicedir>" << s << "</servicedir>\n";
    c << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n</busconfig>\n";
    c.close();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, so the services it starts end with it; no pipe of the test's
      // stays open in them.
      ::setsid();
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile",
              ("--config-file=" + conf.string()).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(dir / "bus/socket"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::filesystem::exists(dir / "bus/socket")) address_ = "unix:path=" + (dir / "bus/socket").string();
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);  // the daemon and the services it activated
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace calv::testing
