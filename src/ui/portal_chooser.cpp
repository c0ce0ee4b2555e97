// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over the session bus.
// A desktop without a session bus, or without a portal that answers, falls back to zenity.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "ui/picker.hpp"

namespace calv {

namespace {

using Conn = DBusConnection;
using Msg = DBusMessage;
using DbusError = DBusError;
using DbusIter = DBusMessageIter;

// These are the type characters of D-Bus signatures. Structs and dict entries are the exception:
// code passes 'r' and 'e' for them, while signature strings write them as (...) and {...}.
constexpr int kTypeString = 's', kTypeObjectPath = 'o', kTypeBool = 'b', kTypeUint32 = 'u',
              kTypeArray = 'a', kTypeVariant = 'v', kTypeByte = 'y', kTypeStruct = 'r',
              kTypeDictEntry = 'e';

// The libdbus calls used here, as a table of function pointers that run_portal and Appender go
// through. Truth values are unsigned because libdbus's own boolean is a 32-bit integer. `ok` stays
// false until the table is filled, and run_portal gives up when it is false.
struct Dbus {
  void (*error_init)(DbusError*);
  void (*error_free)(DbusError*);
  Conn* (*open_private)(const char*, DbusError*);
  unsigned (*bus_register)(Conn*, DbusError*);
  void (*set_exit_on_disconnect)(Conn*, unsigned);
  const char* (*get_unique_name)(Conn*);
  void (*add_match)(Conn*, const char*, DbusError*);
  Msg* (*new_method_call)(const char*, const char*, const char*, const char*);
  void (*iter_init_append)(Msg*, DbusIter*);
  unsigned (*append_basic)(DbusIter*, int, const void*);
  unsigned (*open_container)(DbusIter*, int, const char*, DbusIter*);
  unsigned (*close_container)(DbusIter*, DbusIter*);
  Msg* (*send_block)(Conn*, Msg*, int, DbusError*);
  void (*message_unref)(Msg*);
  unsigned (*iter_init)(Msg*, DbusIter*);
  int (*arg_type)(DbusIter*);
  void (*get_basic)(DbusIter*, void*);
  unsigned (*iter_next)(DbusIter*);
  void (*recurse)(DbusIter*, DbusIter*);
  unsigned (*read_write)(Conn*, int);
  Msg* (*pop_message)(Conn*);
  unsigned (*is_signal)(Msg*, const char*, const char*);
  const char* (*get_path)(Msg*);
  void (*close)(Conn*);
  void (*conn_unref)(Conn*);
  unsigned (*threads_init_default)();
  bool ok = false;
};

// The table is filled on the first call and shared afterwards; a local static is initialised once
// even when several threads arrive together.
const Dbus& dbus() {
  static Dbus d = [] {
    Dbus x{};
    x.error_init = dbus_error_init;
    x.error_free = dbus_error_free;
    x.open_private = dbus_connection_open_private;
    x.bus_register = dbus_bus_register;
    x.set_exit_on_disconnect = dbus_connection_set_exit_on_disconnect;
    x.get_unique_name = dbus_bus_get_unique_name;
    x.add_match = dbus_bus_add_match;
    x.new_method_call = dbus_message_new_method_call;
    x.iter_init_append = dbus_message_iter_init_append;
    x.append_basic = dbus_message_iter_append_basic;
    x.open_container = dbus_message_iter_open_container;
    x.close_container = dbus_message_iter_close_container;
    x.send_block = dbus_connection_send_with_reply_and_block;
    x.message_unref = dbus_message_unref;
    x.iter_init = dbus_message_iter_init;
    x.arg_type = dbus_message_iter_get_arg_type;
    x.get_basic = dbus_message_iter_get_basic;
    x.iter_next = dbus_message_iter_next;
    x.recurse = dbus_message_iter_recurse;
    x.read_write = dbus_connection_read_write;
    x.pop_message = dbus_connection_pop_message;
    x.is_signal = dbus_message_is_signal;
    x.get_path = dbus_message_get_path;
    x.close = dbus_connection_close;
    x.conn_unref = dbus_connection_unref;
    x.threads_init_default = dbus_threads_init_default;
    x.ok = true;
    // Done inside the one-time initialisation, so libdbus has its locks before run_portal opens a
    // connection through this table.
    if (x.ok) x.threads_init_default();
    return x;
  }();
  return d;
}

// The session bus's address from the environment, or the usual socket in the runtime folder.
// Read anew at every request (libdbus would cache it), and never an autolaunched bus.
std::optional<std::string> session_bus_address() {
  // A variable that is set but empty counts as unset, and the search goes on to the runtime
  // folder.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    std::string socket = fmt::format("{}/bus", r);
    // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus. Only the
    // existence of the path is checked; a socket nobody listens on shows up later, when run_portal
    // fails to connect.
    if (::access(socket.c_str(), F_OK) == 0) return fmt::format("unix:path={}", socket);
  }
  return std::nullopt;
}

// Helpers for writing call arguments. libdbus wants the address of the value, so a string is
// passed as the address of a char pointer; it copies the characters, which lets callers pass
// temporaries.
struct Appender {
  const Dbus& d;
  void str(DbusIter* it, const std::string& s) {
    const char* p = s.c_str();
    d.append_basic(it, kTypeString, &p);
  }
  // {key: variant of one basic value}
  template <typename F>
  void entry(DbusIter* dict, const char* key, const char* sig, F&& value) {
    // Containers nest, and each must be closed before its parent is written to again, so the
    // variant closes before the entry. `value` has to append exactly one value of the type `sig`
    // names, or the message is malformed.
    DbusIter e, v;
    d.open_container(dict, kTypeDictEntry, nullptr, &e);
    d.append_basic(&e, kTypeString, &key);
    d.open_container(&e, kTypeVariant, sig, &v);
    value(&v);
    d.close_container(&e, &v);
    d.close_container(dict, &e);
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the percent sign. In "a%20b" the digits 2 and 0 give 2
    // * 16 + 0 = 32, a space; i then skips both digits. A cut-off or non-hex escape such as "%4"
    // or "%zz" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = hex_digit(s[i + 1]), b = hex_digit(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> portal_uri_to_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  if (rest.empty() || rest[0] != '/') {
    // file://host/path: only the local host is ours.
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || rest.substr(0, slash) != "localhost") return std::nullopt;
    rest = rest.substr(slash);
  }
  // Decoding comes first because a character outside ASCII arrives as several escapes, such as
  // %C3%A9 for é, and its bytes form UTF-8 only once they are joined.
  return sanitize_utf8(percent_decode(rest));
}

// Blocks the calling thread until the dialog is answered or the bus goes away. nullopt means the
// portal could not be used, so another chooser may be tried; a PickResult without a path means the
// portal was asked and nothing usable was chosen, so no second dialog should follow.
std::optional<PickResult> run_portal(const PickerRequest& rq) {
  const auto address = session_bus_address();
  if (!address) return std::nullopt;
  const Dbus& d = dbus();
  if (!d.ok) return std::nullopt;
  DbusError err;
  d.error_init(&err);
  // A private connection can be closed here without disturbing another user of libdbus in the
  // process, which a shared one would not allow.
  Conn* conn = d.open_private(address->c_str(), &err);
  // Opening only connects the socket. Registering is what gives the connection its unique name,
  // which the request path below is built from.
  if (conn && !d.bus_register(conn, &err)) {
    d.close(conn);
    d.conn_unref(conn);
    conn = nullptr;
  }
  if (!conn) {
    d.error_free(&err);
    return std::nullopt;
  }
  // Keeps libdbus from ending the whole process when this connection drops.
  d.set_exit_on_disconnect(conn, 0);
  // Covers each return from here on. A private connection must be closed before its last reference
  // is released, hence the order in the destructor.
  struct Closer {
    const Dbus& d;
    Conn* c;
    ~Closer() {
      d.close(c);
      d.conn_unref(c);
    }
  } closer{d, conn};

  // The request object's path is known before the call, so the answer cannot be missed.
  std::string sender = d.get_unique_name(conn) ? d.get_unique_name(conn) : "";
  // The portal derives the request path from the caller's unique name without its colon and with
  // dots turned into underscores: ":1.42" becomes "1_42".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  // The same token goes into the call as handle_token; the portal uses it as the last part of the
  // request path, so the two must match.
  const std::string token = fmt::format("calvanesse{}", std::random_device{}() % 1000000000u);
  const std::string path = fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);
  const std::string rule = fmt::format(
      "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='{}'", path);
  // Given an error to fill, libdbus waits for the bus to answer, so the subscription is in place
  // before the call is sent.
  d.add_match(conn, rule.c_str(), &err);
  if (err.name) {
    d.error_free(&err);
    return std::nullopt;
  }

  // Only SaveAs uses SaveFile. Choosing a folder is an OpenFile call with the directory option
  // set.
  const bool save = rq.selection == PickerSelection::SaveAs;
  Msg* call = d.new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.FileChooser", save ? "SaveFile" : "OpenFile");
  if (!call) return std::nullopt;
  Appender ap{d};
  DbusIter args, dict;
  d.iter_init_append(call, &args);
  ap.str(&args, "");
  ap.str(&args, rq.title);
  d.open_container(&args, kTypeArray, "{sv}", &dict);
  ap.entry(&dict, "handle_token", "s", [&](DbusIter* v) { ap.str(v, token); });
  ap.entry(&dict, "modal", "b", [&](DbusIter* v) {
    std::uint32_t t = 1;
    d.append_basic(v, kTypeBool, &t);
  });
  if (!save) {
    // D-Bus booleans are read through the pointer as 32 bits, so these cannot be plain bool
    // variables, which are usually one byte.
    std::uint32_t multiple = rq.selection == PickerSelection::SeveralFiles;
    std::uint32_t directory = rq.selection == PickerSelection::OneFolder;
    ap.entry(&dict, "multiple", "b", [&](DbusIter* v) { d.append_basic(v, kTypeBool, &multiple); });
    ap.entry(&dict, "directory", "b", [&](DbusIter* v) { d.append_basic(v, kTypeBool, &directory); });
  } else {
    ap.entry(&dict, "current_name", "s", [&](DbusIter* v) {
      ap.str(v, rq.suggested_name.value_or(std::string(kDefaultExportName)));
    });
  }
  // The folder goes as a byte array closed by a zero byte, because a D-Bus string must be UTF-8
  // and a file path need not be.
  if (rq.start_folder) {
    ap.entry(&dict, "current_folder", "ay", [&](DbusIter* v) {
      DbusIter bytes;
      d.open_container(v, kTypeArray, "y", &bytes);
      for (char c : *rq.start_folder) {
        unsigned char b = static_cast<unsigned char>(c);
        d.append_basic(&bytes, kTypeByte, &b);
      }
      unsigned char nul = 0;
      d.append_basic(&bytes, kTypeByte, &nul);
      d.close_container(v, &bytes);
    });
  }
  // The signature reads as a list of filters, each with a label and a list of (kind, pattern)
  // pairs. One filter is sent; kind 0 marks a glob, so the extension "png" becomes (0, "*.png").
  if (rq.filter) {
    ap.entry(&dict, "filters", "a(sa(us))", [&](DbusIter* v) {
      DbusIter list, filter, patterns;
      d.open_container(v, kTypeArray, "(sa(us))", &list);
      d.open_container(&list, kTypeStruct, nullptr, &filter);
      ap.str(&filter, rq.filter->label);
      d.open_container(&filter, kTypeArray, "(us)", &patterns);
      for (const auto& e : rq.filter->extensions) {
        DbusIter one;
        d.open_container(&patterns, kTypeStruct, nullptr, &one);
        std::uint32_t glob = 0;
        d.append_basic(&one, kTypeUint32, &glob);
        ap.str(&one, fmt::format("*.{}", e));
        d.close_container(&patterns, &one);
      }
      d.close_container(&filter, &patterns);
      d.close_container(&list, &filter);
      d.close_container(v, &list);
    });
  }
  d.close_container(&args, &dict);

  // The ten seconds limit only the reply that accepts the request, not the person's choice, which
  // comes later as a signal.
  Msg* reply = d.send_block(conn, call, 10000, &err);
  d.message_unref(call);
  if (!reply) {
    // No portal on this bus, or one without a file chooser: zenity's turn.
    d.error_free(&err);
    return std::nullopt;
  }
  d.message_unref(reply);

  // Wait for the Response signal of our request for as long as the person takes.
  while (d.read_write(conn, 500)) {
    // One read can bring several messages, so the queue is emptied before waiting again. The wait
    // lasts at most 500 ms a turn, and the outer loop ends once the connection is lost.
    while (Msg* m = d.pop_message(conn)) {
      const char* p = d.get_path(m);
      // The bus also sends this connection messages of its own, such as the one announcing its
      // name. They are released and passed over.
      if (!d.is_signal(m, "org.freedesktop.portal.Request", "Response") || !p || path != p) {
        d.message_unref(m);
        continue;
      }
      PickResult result;
      DbusIter it;
      // Starts at a value other than 0, so a Response without a readable code is treated as no
      // choice; only code 0 has its results read.
      std::uint32_t code = 2;
      std::vector<std::string> paths;
      if (d.iter_init(m, &it) && d.arg_type(&it) == kTypeUint32) {
        d.get_basic(&it, &code);
        if (code == 0 && d.iter_next(&it) && d.arg_type(&it) == kTypeArray) {
          DbusIter entries;
          d.recurse(&it, &entries);
          // Past the last entry the iterator reports an invalid type, which ends this loop and the
          // one over the strings.
          while (d.arg_type(&entries) == kTypeDictEntry) {
            DbusIter kv;
            d.recurse(&entries, &kv);
            const char* key = nullptr;
            d.get_basic(&kv, &key);
            // The iterator stands on the key first, and iter_next moves it to the variant holding
            // the value. Other keys are passed over.
            if (key && std::strcmp(key, "uris") == 0 && d.iter_next(&kv) && d.arg_type(&kv) == kTypeVariant) {
              DbusIter var, arr;
              d.recurse(&kv, &var);
              if (d.arg_type(&var) == kTypeArray) {
                d.recurse(&var, &arr);
                while (d.arg_type(&arr) == kTypeString) {
                  const char* uri = nullptr;
                  d.get_basic(&arr, &uri);
                  if (uri) {
                    // A URI with no local path is left out. If that empties the list, the result
                    // looks the same as a cancelled dialog.
                    if (auto local = portal_uri_to_path(uri)) paths.push_back(*local);
                  }
                  d.iter_next(&arr);
                }
              }
            }
            d.iter_next(&entries);
          }
        }
      }
      // The key and URI pointers belong to the message, so it is released only after the paths
      // have been copied.
      d.message_unref(m);
      if (!paths.empty()) {
        // Several files share one string: "/a" and "/b" give "/a; /b".
        std::string joined;
        for (const auto& one : paths) {
          if (!joined.empty()) joined += "; ";
          joined += one;
        }
        result.path = joined;
      }
      return result;
    }
  }
  return PickResult{};  // the bus went away: nothing chosen
}

}  // namespace calv
