// Byte-exact compact forms of the default records and of the default payload.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/data_json.hpp"

namespace calv {
namespace {

// Pins the exact bytes the JSON writer produces, so a change in member order, spelling, number
// format or default value fails here. Two constants hold the default settings and interface state;
// one test splices both into the expected whole payload, another compares records written alone,
// and the last sets awkward values and looks for the text they yield. The tests share nothing but
// these read-only constants, so they can run in any order. A deliberate change to the saved form
// has to be made in the constants and in the literals inside the tests.
const char* const kDefaultSettings =
    "{\"dark\":true,\"auto_lock_on_idle\":false,\"auto_lock_minutes\":5,\"clipboard_clear_seconds\":10,"
    "\"view_password_seconds\":5,\"copy_password_on_open\":true,\"ssh_client\":\"ssh\",\"vnc_viewer\":\"\","
    "\"rustdesk_path\":\"\",\"ai_enabled\":false,\"close_minimizes\":true,\"close_to_tray\":true,"
    "\"connect_timeout_ms\":100,\"term_font_size\":14.0,\"default_credential_id\":null,\"rdp_clipboard\":true,"
    "\"rdp_drives\":false,\"rdp_cert_warning\":true,\"ask_missing_credentials\":true,\"ribbon_collapsed\":false,"
    "\"show_status_bar\":true,\"show_tabs\":true,\"session_bar\":0,\"pane_headers\":true,\"ui_scale\":1.0,"
    "\"fullscreen_bar\":true,\"reopen_sessions\":false,\"term_log\":false,\"term_log_dir\":\"\",\"monitor\":false,"
    "\"monitor_minutes\":5,\"log_keep_days\":90,\"files_keep_days\":30,\"files_max_mb\":500,\"log_syslog\":false,"
    "\"ai_confirm_clients\":true,\"lock_on_sleep\":true,\"record_mode\":0,\"record_interval_s\":30,\"vaults\":[],"
    "\"activity_log\":true,\"record_sensitive\":true,\"ai_allow_passwords\":false,\"ai_allow_sensitive\":false,"
    "\"backup_targets\":[]}";

// Used whole for the record alone and spliced in as the last member of the payload, so one edit
// serves both tests. Unset optionals appear as null, and empty lists and maps keep their brackets.
const char* const kDefaultUi =
    "{\"expanded\":[],\"selected\":null,\"nav\":0,\"hide_nav\":false,\"ribbon\":0,\"quick_kind\":null,"
    "\"import_paths\":{},\"transfer_path\":\"\",\"sftp_dirs\":{}}";

TEST(DataJsonGolden, DefaultPayloadFromEmptyObject) {
  auto d = parse_data("{}");
  // The message after << is evaluated just when the assertion fails, so error() isn't called on a
  // result that holds a value.
  ASSERT_TRUE(d.has_value()) << d.error();
  // Checked before anything is written, so a wrong default in the reader shows here and not as a
  // puzzling text difference below.
  EXPECT_EQ(*d, Data{});
  // The first literal is wrapped in std::string because + can't join a literal to a const char
  // pointer.
  std::string expected = std::string("{\"entries\":[],\"next_id\":0,\"log\":[],\"settings\":") + kDefaultSettings +
                         ",\"workspaces\":[],\"last_session\":null,\"ui\":" + kDefaultUi + "}";
  EXPECT_EQ(serialize_data(*d).view(), expected);
  // The appending forms add the same bytes after what the buffer already holds.
  std::string buf = "prefix:";
  serialize_data(*d, buf);
  EXPECT_EQ(buf, "prefix:" + expected);
  SecretString secret("x");
  serialize_data(*d, secret);
  EXPECT_EQ(secret.view(), "x" + expected);
}

TEST(DataJsonGolden, DefaultRecords) {
  EXPECT_EQ(compact_json(Entry{}).view(),
            "{\"id\":0,\"parent\":null,\"kind\":\"Rdp\",\"name\":\"\",\"host\":\"\",\"port\":3389,\"url\":\"\","
            "\"command\":\"\",\"username\":\"\",\"password\":\"\",\"domain\":\"\",\"key_file\":\"\","
            "\"key_passphrase\":\"\",\"credential_id\":null,\"tags\":[],\"notes\":\"\",\"favorite\":false,"
            "\"fullscreen\":false,\"created\":0,\"modified\":0,\"last_opened\":null,\"open_count\":0,"
            "\"source_key\":\"\",\"rdp_gateway\":\"\",\"rdp_admin\":false,\"rdp_display\":0,\"rdp_width\":1920,"
            "\"rdp_height\":1080,\"ssh_jump\":\"\",\"ssh_forwards\":\"\",\"extra_args\":\"\",\"mac\":\"\","
            "\"sensitivity\":0,\"vault_id\":null,\"vault_ref\":\"\",\"order\":0}");
  EXPECT_EQ(compact_json(Target{}).view(),
            "{\"id\":0,\"kind\":\"Folder\",\"name\":\"\",\"url\":\"\",\"user\":\"\",\"secret\":\"\",\"region\":\"\","
            "\"password\":\"\",\"allow_plain\":false,\"schedule\":0,\"keep\":0,\"last\":0,\"last_msg\":\"\","
            "\"last_ok\":false,\"program\":\"\"}");
  EXPECT_EQ(compact_json(VaultConn{}).view(),
            "{\"id\":0,\"kind\":\"HashiCorp\",\"name\":\"\",\"url\":\"\",\"method\":\"\",\"mount\":\"\",\"user\":\"\","
            "\"secret\":\"\",\"password\":\"\",\"minutes\":0,\"program\":\"\"}");
  EXPECT_EQ(compact_json(Settings{}).view(), kDefaultSettings);
  EXPECT_EQ(compact_json(Workspace{}), "{\"name\":\"\",\"tabs\":[],\"layout\":null,\"active\":null,\"created\":0}");
  EXPECT_EQ(compact_json(UiState{}), kDefaultUi);
  // With ai false the member is left out, unlike false members such as favorite in an entry; the
  // next case shows it written when true. The guillemets pass through as raw UTF-8, while the
  // quotes and the line feed are escaped.
  EXPECT_EQ(compact_json(LogLine{1700000000, "Ouverture de « srv » \"x\"\n", false}),
            "{\"time\":1700000000,\"text\":\"Ouverture de « srv » \\\"x\\\"\\n\"}");
  EXPECT_EQ(compact_json(LogLine{-3, "", true}), "{\"time\":-3,\"text\":\"\",\"ai\":true}");
}

TEST(DataJsonGolden, ValueForms) {
  Entry e;
  // 2^64 - 1, the largest id: all twenty digits must survive, which a detour through a signed or
  // floating type would not allow.
  e.id = 18446744073709551615u;
  e.parent = 4;
  e.kind = EntryKind::PowerShell;
  // The count must match the literal: 7 bytes up to the letter d, 8 control characters and 2 bytes
  // for the accented letter make 17. A smaller count would cut that letter in half.
  e.name = std::string("a\"b\\c/d\x01\x1f\x7f\b\t\n\f\r\xC3\xA9", 17);
  e.name.push_back('\0');
  e.tags = {"x", ""};
  e.created = -9;
  e.last_opened = -1;
  e.password = SecretString("p\xFF");  // ill-formed UTF-8 is replaced on writing
  std::string out(compact_json(e).view());
  EXPECT_NE(out.find("\"id\":18446744073709551615,\"parent\":4,\"kind\":\"PowerShell\","), std::string::npos);
  // The slash and 0x7F stay as they are, five control characters get their short escapes, and
  // 0x01, 0x1F and the NUL become four-digit escapes.
  EXPECT_NE(out.find("\"name\":\"a\\\"b\\\\c/d\\u0001\\u001f\x7f\\b\\t\\n\\f\\r\xC3\xA9\\u0000\""), std::string::npos)
      << out;
  // EF BF BD is U+FFFD, the replacement character, standing for the single byte FF.
  EXPECT_NE(out.find("\"password\":\"p\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_NE(out.find("\"tags\":[\"x\",\"\"]"), std::string::npos);
  EXPECT_NE(out.find("\"created\":-9,"), std::string::npos);
  EXPECT_NE(out.find("\"last_opened\":-1,"), std::string::npos);

  // Floats: shortest form that reads back to the same 32-bit value, ".0" on whole numbers;
  // a non-finite value (which setters keep out) is written as the member's default.
  Settings s;
  s.term_font_size = 1.0f / 3.0f;
  // A whole number, yet it gets no ".0": the shortest form is the exponent one, which already
  // reads as a float.
  s.ui_scale = 1e15f;
  std::string so(compact_json(s).view());
  EXPECT_NE(so.find("\"term_font_size\":0.33333334,"), std::string::npos) << so;
  EXPECT_NE(so.find("\"ui_scale\":1e15,"), std::string::npos) << so;
  s.term_font_size = std::numeric_limits<float>::infinity();
  s.ui_scale = std::numeric_limits<float>::quiet_NaN();
  so = compact_json(s).view();
  EXPECT_NE(so.find("\"term_font_size\":14.0,"), std::string::npos) << so;
  EXPECT_NE(so.find("\"ui_scale\":1.0,"), std::string::npos) << so;

  Workspace w;
  w.name = "Dernière session";
  w.tabs = {3, 1};
  w.active = 3;
  w.created = 1700000000;
  // The default Layout{} serves as a leaf without an entry, which is why the innermost b is
  // written with a null entry.
  w.layout = Layout::split(true, 0.5f, Layout::leaf(3), Layout::split(false, 0.33333334f, Layout::leaf(1), Layout{}));
  EXPECT_EQ(compact_json(w),
            "{\"name\":\"Dernière session\",\"tabs\":[3,1],\"layout\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.5,"
            "\"a\":{\"t\":\"Leaf\",\"entry\":3},\"b\":{\"t\":\"Split\",\"vertical\":false,\"ratio\":0.33333334,"
            "\"a\":{\"t\":\"Leaf\",\"entry\":1},\"b\":{\"t\":\"Leaf\",\"entry\":null}}},\"active\":3,"
            "\"created\":1700000000}");
}

}  // namespace
}  // namespace calv
