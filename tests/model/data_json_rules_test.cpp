// Reading rules and failure texts of the persisted records, as one table: each case reads a
// text with one reader and expects either the exact failure text (message and place) or a
// fragment of what the record writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/data_json.hpp"
#include "model/json_reader.hpp"

namespace calv {
namespace {

// Checks what the JSON readers accept, what they refuse, and the exact words and place of each
// refusal. A row of the table names a reader, an input and an outcome; run() picks the reader by
// the enum and turns a refusal or an accepted record into one string, which the table test
// compares whole for errors or searches for a fragment. Accepted records pass through the writer
// on the way, so such a row covers reading and writing together. A second test builds pane trees
// of a chosen depth to find where the nesting limit falls.
enum class As { Data, Entry, EntryList, Target, TargetList, Vault, VaultList };

// The test decides by error alone: when it isn't empty, written is not looked at. Rows are filled
// by position, so a member inserted in the middle would shift the values of the whole table; one
// added at the end is simply left at its default in the existing rows.
struct Case {
  // Printed by SCOPED_TRACE when a row fails. The rows share the same few assertions, so the
  // source line of a failure doesn't tell which row it was; keep the names distinct.
  const char* name;
  // Settings, log lines, interface state and workspaces have no value of their own here, so their
  // rows use Data and wrap the subject in a payload, as in {"settings":{"dark":false}}. The
  // columns expected in error then count the wrapping too.
  As as;
  // Owned text and not a pointer, because some rows build theirs at run time, such as 10000
  // opening brackets followed by as many closing ones. A row given as a plain literal ends at its
  // first NUL byte.
  std::string input;
  // Lines count from 1, and the column tells how many bytes of the line were taken, so an empty
  // text fails at column 0. In {"port":70000} the number fills columns 9 to 13 and the refusal
  // says 13. A container of the wrong type is refused before its bracket is taken: {"name":[]}
  // gives 8 though the bracket is the ninth byte. Stray text counts the offending byte itself, so
  // {}x gives 3. A repeated member is placed just before its colon, after any blanks.
  std::string error;     // expected failure text; empty = must be accepted
  // Also shows which value was read. The font size 1.00000005960464477539062500001 lies just above
  // the midpoint between 1 and the next 32-bit float, so the text must say 1.0000001. Reading it
  // as a double first would land on the midpoint itself, which rounds to the even neighbour and
  // gives 1.0; the row with the exact midpoint expects that 1.0.
  std::string written;   // accepted: a fragment of the record written back
};

// Works for entries, targets and vault connections, choosing compact_json by element type. It
// relies on the result having view(), as the results for those three types do.
template <typename T>
std::string join(const std::vector<T>& list) {
  std::string out;
  // No brackets or commas are added, so two elements come out as {...}{...}. A fragment that spans
  // two elements has to be written that way, and an empty list gives an empty string.
  for (const auto& x : list) out.append(compact_json(x).view());
  return out;
}

// Reads `input` as `as`; returns "ERR:" + message, or the compact text written back.
std::string run(As as, const std::string& input) {
  // Gives the seven readers one outcome type. The result is bound by const reference to a
  // temporary that lasts for the whole call, so the record handed to write stays valid while it is
  // being written. The explicit return type makes both branches yield a std::string.
  auto wrap = [](const auto& r, auto&& write) -> std::string {
    // The marker keeps the two outcomes apart in one string. Written records start with a brace
    // and an empty list gives nothing, so accepted text can't begin with ERR: by chance.
    if (!r) return "ERR:" + r.error();
    return write(*r);
  };
  // There is no default branch on purpose of coverage: compilers that check switches over enums
  // can then report an enumerator that was added without its case here.
  switch (as) {
    // Within a record a second nav or dark is refused, but in a map a name may repeat and the last
    // one wins: sftp_dirs with "1":"/a" and then "1":"/b" is written back with "/b" alone. The
    // expanded list is a set, so 5,1,5,3 comes back as 1,3,5. The names in sftp_dirs are numbers
    // in quotes and are ordered as numbers, which puts 3 before 12; as text, 12 would come first.
    case As::Data:
      return wrap(parse_data(input), [](const Data& d) { return std::string(serialize_data(d).view()); });
    // Entry rows hold most of the integer rules. A port of 22.0 or 2e1 is refused as floating
    // point although both are whole numbers, while 70000 is an integer that doesn't fit u16. -0 is
    // accepted and written as 0, but -0.0 is not. Null suits optional members such as parent and
    // last_opened, and is refused for name. A key in another case, such as Name, counts as unknown
    // and is skipped, leaving the member at its default.
    case As::Entry:
      return wrap(parse_entry(input), [](const Entry& e) { return std::string(compact_json(e).view()); });
    // One bad element refuses the whole list: [{},{},{"id":1,"id":1}] returns the duplicate error
    // and none of the entries before it. The message doesn't number the element, so the column is
    // what leads to it.
    case As::EntryList: return wrap(parse_entry_list(input), [](const auto& l) { return join(l); });
    // Kind names must match to the letter: WebDAV is refused where WebDav is listed as valid. A
    // kind may also come as a map with a null value, so {"kind":{"Sftp":null}} is read and then
    // written in the plain form, "kind":"Sftp". A number in its place is refused.
    case As::Target:
      return wrap(parse_target(input), [](const Target& t) { return std::string(compact_json(t).view()); });
    case As::TargetList: return wrap(parse_target_list(input), [](const auto& l) { return join(l); });
    // The rows show numbers being checked against the width of their type and not against a
    // narrower meaning: 20000 minutes, or a target with schedule 9, come back unchanged, while
    // schedule 256 exceeds u8 and is refused. Code that uses such a member can't assume that
    // reading has narrowed it.
    case As::Vault:
      return wrap(parse_vault_conn(input), [](const VaultConn& v) { return std::string(compact_json(v).view()); });
    case As::VaultList: return wrap(parse_vault_conn_list(input), [](const auto& l) { return join(l); });
  }
  // Reached just for a value outside the enum, since each case above returns. It gives the
  // function a defined result on that path.
  return {};
}

// The message lists the eleven names in a fixed order, so a new kind of entry, or a changed order,
// has to be followed here. The row for the lower-case rdp puts the refused name in front and the
// place behind.
const std::string kEntryKinds =
    "expected one of `Folder`, `Rdp`, `Ssh`, `Vnc`, `Telnet`, `Web`, `PowerShell`, `Command`, "
    "`Credential`, `Tunnel`, `RustDesk`";
// Serves the row in which a target kind is spelled WebDAV. As with the entry kinds, names and
// order are compared as part of the whole message.
const std::string kTargetKinds = "expected one of `Folder`, `WebDav`, `Sftp`, `Ftp`, `S3`, `Rclone`";

// Puts a known member after the nested one, so finding "name":"ok" in the output proves that
// skipping stopped at the right bracket and that reading went on. Refusing the text or losing the
// rest of the object would both fail the row.
std::string deep_unknown(int depth) {
  // With depth 2 this gives {"x":[[]],"name":"ok"}. The depth has to be at least 1: zero would
  // leave x without a value, and a negative number would turn into a huge length.
  return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"name\":\"ok\"}";
}

// Builds the rows on the first call and returns the same vector afterwards. That call comes from a
// test body, when the namespace-level strings the rows use, such as kEntryKinds, have been
// constructed.
const std::vector<Case>& cases() {
  // Records are also read from arrays, in member order: [5,null,"Ssh"] sets id, parent and kind
  // and leaves the rest at their defaults. A log line is stricter and needs all three values. A
  // surplus element is refused, as with 46 values for the 45 members of the settings. Adding a
  // member to a record therefore makes its surplus row acceptable, and that row then needs one
  // more element and a new column.
  static const std::vector<Case> k = {
      // ---- whole payload
      {"empty text", As::Data, "", "EOF while parsing a value at line 1 column 0", ""},
      {"only blanks", As::Data, " \n ", "EOF while parsing a value at line 2 column 1", ""},
      {"text after the root", As::Data, "{}x", "trailing characters at line 1 column 3", ""},
      {"blanks after the root", As::Data, "{} \r\n\t ", "", "\"next_id\":0"},
      {"letter on a later line", As::Data, "{\n}\n  x", "trailing characters at line 3 column 3", ""},
      {"payload null", As::Data, "null", "invalid type: null, expected struct Data at line 1 column 4", ""},
      {"payload number", As::Data, "5", "invalid type: integer `5`, expected struct Data at line 1 column 1", ""},
      {"cut short object", As::Data, "{\"next_id\":1", "EOF while parsing an object at line 1 column 12", ""},
      {"cut short list", As::Data, "{\"entries\":[", "EOF while parsing a list at line 1 column 12", ""},
      {"cut short string", As::Data, "{\"ent", "EOF while parsing a string at line 1 column 5", ""},
      {"trailing comma", As::Data, "{\"next_id\":1,}", "trailing comma at line 1 column 14", ""},
      {"key not a string", As::Data, "{next_id:1}", "key must be a string at line 1 column 2", ""},
      {"missing colon", As::Data, "{\"next_id\" 1}", "expected `:` at line 1 column 12", ""},
      {"missing comma", As::Data, "{\"next_id\":1 \"log\":[]}", "expected `,` or `}` at line 1 column 14", ""},
      {"bad literal", As::Data, "{\"last_session\":nul}", "expected ident at line 1 column 20", ""},
      {"bad number", As::Data, "{\"next_id\":01}", "invalid number at line 1 column 13", ""},
      {"duplicate root member", As::Data, "{\"entries\":[],\"entries\":[]}",
       "duplicate field `entries` at line 1 column 23", ""},
      {"next_id negative", As::Data, "{\"next_id\":-1}", "invalid value: integer `-1`, expected u64 at line 1 column 13",
       ""},
      {"next_id kept", As::Data, "{\"next_id\":18446744073709551615}", "", "\"next_id\":18446744073709551615"},
      {"settings null", As::Data, "{\"settings\":null}",
       "invalid type: null, expected struct Settings at line 1 column 16", ""},
      {"last_session null", As::Data, "{\"last_session\":null}", "", "\"last_session\":null"},
      {"unknown member skipped", As::Data, "{\"zz\":{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"},\"next_id\":4}", "",
       "\"next_id\":4"},
      {"unknown member with bad syntax", As::Data, "{\"zz\":[1,]}", "expected value at line 1 column 10", ""},
      {"unknown member 10000 deep", As::Data,
       "{\"zz\":" + std::string(10000, '[') + std::string(10000, ']') + "}", "", "\"entries\":[]"},
      {"list of numbers holding a list", As::Data, "{\"ui\":{\"expanded\":[[", "invalid type: sequence, expected u64 at line 1 column 19", ""},
      // ---- log lines
      {"log line without time", As::Data, "{\"log\":[{\"text\":\"a\"}]}", "missing field `time` at line 1 column 20",
       ""},
      {"log line without text", As::Data, "{\"log\":[{\"time\":1}]}", "missing field `text` at line 1 column 18",
       ""},
      {"log line ai false omitted", As::Data, "{\"log\":[{\"time\":1,\"text\":\"a\",\"ai\":false}]}", "",
       "\"log\":[{\"time\":1,\"text\":\"a\"}]"},
      {"log line ai true kept", As::Data, "{\"log\":[{\"ai\":true,\"text\":\"a\",\"time\":-2}]}", "",
       "\"log\":[{\"time\":-2,\"text\":\"a\",\"ai\":true}]"},
      {"log line duplicate", As::Data, "{\"log\":[{\"time\":1,\"time\":1}]}", "duplicate field `time` at line 1 column 24",
       ""},
      {"log line short array", As::Data, "{\"log\":[[1]]}",
       "invalid length 1, expected struct LogLine with 3 elements at line 1 column 11", ""},
      {"log line array", As::Data, "{\"log\":[[1,\"a\",true]]}", "", "\"log\":[{\"time\":1,\"text\":\"a\",\"ai\":true}]"},
      {"log line long array", As::Data, "{\"log\":[[1,\"a\",true,4]]}", "trailing characters at line 1 column 21",
       ""},
      {"log line text null", As::Data, "{\"log\":[{\"time\":1,\"text\":null}]}",
       "invalid type: null, expected a string at line 1 column 29", ""},
      // ---- interface state
      {"ui nav 300", As::Data, "{\"ui\":{\"nav\":300}}", "invalid value: integer `300`, expected u8 at line 1 column 16",
       ""},
      {"ui nav 7 kept", As::Data, "{\"ui\":{\"nav\":7}}", "", "\"nav\":7"},
      {"ui quick kind", As::Data, "{\"ui\":{\"quick_kind\":\"Ssh\"}}", "", "\"quick_kind\":\"Ssh\""},
      {"ui expanded sorted set", As::Data, "{\"ui\":{\"expanded\":[5,1,5,3]}}", "", "\"expanded\":[1,3,5]"},
      {"ui sftp dirs", As::Data, "{\"ui\":{\"sftp_dirs\":{\"12\":\"/x\",\"3\":\"/y\"}}}", "",
       "\"sftp_dirs\":{\"3\":\"/y\",\"12\":\"/x\"}"},
      {"ui sftp dirs name not a number", As::Data, "{\"ui\":{\"sftp_dirs\":{\"abc\":\"/x\"}}}",
       "invalid value: expected key to be a number in quotes at line 1 column 21", ""},
      {"ui sftp dirs negative", As::Data, "{\"ui\":{\"sftp_dirs\":{\"-1\":\"/x\"}}}",
       "invalid value: integer `-1`, expected u64 at line 1 column 23", ""},
      {"ui sftp dirs repeated name", As::Data, "{\"ui\":{\"sftp_dirs\":{\"1\":\"/a\",\"1\":\"/b\"}}}", "",
       "\"sftp_dirs\":{\"1\":\"/b\"}"},
      {"ui import paths repeated name", As::Data, "{\"ui\":{\"import_paths\":{\"PuTTY\":\"a\",\"PuTTY\":\"b\"}}}", "",
       "\"import_paths\":{\"PuTTY\":\"b\"}"},
      {"ui import paths not a map", As::Data, "{\"ui\":{\"import_paths\":[]}}",
       "invalid type: sequence, expected a map at line 1 column 22", ""},
      {"ui duplicate", As::Data, "{\"ui\":{\"nav\":1,\"nav\":1}}", "duplicate field `nav` at line 1 column 20", ""},
      // ---- settings
      {"settings empty object", As::Data, "{\"settings\":{}}", "",
       "\"ssh_client\":\"ssh\",\"vnc_viewer\":\"\""},
      {"settings only dark", As::Data, "{\"settings\":{\"dark\":false}}", "",
       "{\"dark\":false,\"auto_lock_on_idle\":false,\"auto_lock_minutes\":5,"},
      {"settings key in another case", As::Data, "{\"settings\":{\"Dark\":false}}", "", "{\"dark\":true,"},
      {"settings dark twice", As::Data, "{\"settings\":{\"dark\":true,\"dark\":true}}",
       "duplicate field `dark` at line 1 column 31", ""},
      {"settings session bar 256", As::Data, "{\"settings\":{\"session_bar\":256}}",
       "invalid value: integer `256`, expected u8 at line 1 column 30", ""},
      {"settings session bar 3 kept", As::Data, "{\"settings\":{\"session_bar\":3}}", "", "\"session_bar\":3,"},
      {"settings font size integer", As::Data, "{\"settings\":{\"term_font_size\":14}}", "",
       "\"term_font_size\":14.0,"},
      {"settings ui scale", As::Data, "{\"settings\":{\"ui_scale\":1.25}}", "", "\"ui_scale\":1.25,"},
      {"settings ui scale beyond float", As::Data, "{\"settings\":{\"ui_scale\":1e39}}",
       "invalid value: floating point `1e39`, expected f32 at line 1 column 28", ""},
      {"settings ui scale string", As::Data, "{\"settings\":{\"ui_scale\":\"1\"}}",
       "invalid type: string \"1\", expected f32 at line 1 column 27", ""},
      {"settings credential -1", As::Data, "{\"settings\":{\"default_credential_id\":-1}}",
       "invalid value: integer `-1`, expected u64 at line 1 column 39", ""},
      {"settings credential null", As::Data, "{\"settings\":{\"default_credential_id\":null}}", "",
       "\"default_credential_id\":null,"},
      {"settings timeout with fraction", As::Data, "{\"settings\":{\"connect_timeout_ms\":1.5}}",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 37", ""},
      {"settings vaults null", As::Data, "{\"settings\":{\"vaults\":null}}",
       "invalid type: null, expected a sequence at line 1 column 26", ""},
      {"settings auto lock 0 kept", As::Data, "{\"settings\":{\"auto_lock_minutes\":0}}", "",
       "\"auto_lock_minutes\":0,"},
      {"settings positional", As::Data, "{\"settings\":[false,true]}", "",
       "{\"dark\":false,\"auto_lock_on_idle\":true,\"auto_lock_minutes\":5,"},
      {"settings positional 46", As::Data, "{\"settings\":[true,false,5,10,5,true,\"ssh\",\"\",\"\",false,true,true,100,14.0,null,true,false,true,true,false,true,true,0,true,1.0,true,false,false,\"\",false,5,90,30,500,false,true,true,0,30,[],true,true,false,false,[],1]}",
       "trailing characters at line 1 column 214", ""},
      {"settings two spaces kept", As::Data, "{\"settings\":{\"ssh_client\":\"  \"}}", "", "\"ssh_client\":\"  \","},
      // ---- entries
      {"entry empty object", As::Entry, "{}", "",
       "{\"id\":0,\"parent\":null,\"kind\":\"Rdp\",\"name\":\"\",\"host\":\"\",\"port\":3389,"},
      {"entry key in another case", As::Entry, "{\"Name\":\"x\"}", "", "\"name\":\"\","},
      {"entry kind in lower case", As::Entry, "{\"kind\":\"rdp\"}",
       "unknown variant `rdp`, " + kEntryKinds + " at line 1 column 13", ""},
      {"entry kind null", As::Entry, "{\"kind\":null}", "expected value at line 1 column 9", ""},
      {"entry kind number", As::Entry, "{\"kind\":1}", "expected value at line 1 column 9", ""},
      {"entry kind as map", As::Entry, "{\"kind\":{\"Ssh\":null}}", "", "\"kind\":\"Ssh\""},
      {"entry kind map with value", As::Entry, "{\"kind\":{\"Ssh\":1}}",
       "invalid type: integer `1`, expected unit at line 1 column 16", ""},
      {"entry port 70000", As::Entry, "{\"port\":70000}", "invalid value: integer `70000`, expected u16 at line 1 column 13",
       ""},
      {"entry port -1", As::Entry, "{\"port\":-1}", "invalid value: integer `-1`, expected u16 at line 1 column 10", ""},
      {"entry port 22.0", As::Entry, "{\"port\":22.0}",
       "invalid type: floating point `22.0`, expected u16 at line 1 column 12", ""},
      {"entry port exponent", As::Entry, "{\"port\":2e1}",
       "invalid type: floating point `20.0`, expected u16 at line 1 column 11", ""},
      {"entry port string", As::Entry, "{\"port\":\"22\"}",
       "invalid type: string \"22\", expected u16 at line 1 column 12", ""},
      {"entry port 0", As::Entry, "{\"port\":0}", "", "\"port\":0,"},
      {"entry parent null", As::Entry, "{\"parent\":null}", "", "\"parent\":null,"},
      {"entry name null", As::Entry, "{\"name\":null}", "invalid type: null, expected a string at line 1 column 12", ""},
      {"entry name array", As::Entry, "{\"name\":[]}", "invalid type: sequence, expected a string at line 1 column 8",
       ""},
      {"entry name object", As::Entry, "{\"name\":{}}", "invalid type: map, expected a string at line 1 column 8", ""},
      {"entry same key twice", As::Entry, "{\"name\":\"a\",\"name\":\"a\"}", "duplicate field `name` at line 1 column 18",
       ""},
      {"entry duplicate after blanks", As::Entry, "{\"id\":1,\n \"id\" :1}", "duplicate field `id` at line 2 column 6",
       ""},
      {"entry favorite number", As::Entry, "{\"favorite\":1}",
       "invalid type: integer `1`, expected a boolean at line 1 column 13", ""},
      {"entry tags string", As::Entry, "{\"tags\":\"x\"}",
       "invalid type: string \"x\", expected a sequence at line 1 column 11", ""},
      {"entry tags of numbers", As::Entry, "{\"tags\":[1]}",
       "invalid type: integer `1`, expected a string at line 1 column 10", ""},
      {"entry negative created", As::Entry, "{\"created\":-5}", "", "\"created\":-5,"},
      {"entry created beyond i64", As::Entry, "{\"created\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30", ""},
      {"entry created minimum", As::Entry, "{\"created\":-9223372036854775808}", "",
       "\"created\":-9223372036854775808,"},
      {"entry id beyond u64", As::Entry, "{\"id\":18446744073709551616}",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 26", ""},
      {"entry id minus zero", As::Entry, "{\"id\":-0}", "", "{\"id\":0,"},
      {"entry open count 2^32", As::Entry, "{\"open_count\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 24", ""},
      // ---- numbers in integer and float fields
      {"entry created below i64", As::Entry, "{\"created\":-9223372036854775809}",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 31", ""},
      {"entry port far beyond u64", As::Entry, "{\"port\":123456789012345678901234567890}",
       "invalid value: integer `123456789012345678901234567890`, expected u16 at line 1 column 38", ""},
      {"sftp dirs name beyond u64", As::Data, "{\"ui\":{\"sftp_dirs\":{\"18446744073709551616\":\"/x\"}}}",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 41", ""},
      {"leaf entry beyond u64", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"entry\":18446744073709551616}}]}",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 67", ""},
      {"entry created minus zero", As::Entry, "{\"created\":-0}", "", "\"created\":0,"},
      {"entry port minus zero", As::Entry, "{\"port\":-0}", "", "\"port\":0,"},
      {"leaf entry minus zero", As::Data, "{\"last_session\":{\"layout\":{\"t\":\"Leaf\",\"entry\":-0}}}", "",
       "\"layout\":{\"t\":\"Leaf\",\"entry\":0}"},
      {"entry id minus zero with fraction", As::Entry, "{\"id\":-0.0}",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 10", ""},
      {"entry open count exponent beyond float", As::Entry, "{\"open_count\":1e400}",
       "invalid type: floating point `1e400`, expected u32 at line 1 column 19", ""},
      {"entry created exponent beyond int32", As::Entry, "{\"created\":-1e99999999999}",
       "invalid type: floating point `-1e99999999999`, expected i64 at line 1 column 25", ""},
      {"font size rounded once to float", As::Data,
       "{\"settings\":{\"term_font_size\":1.00000005960464477539062500001}}", "", "\"term_font_size\":1.0000001,"},
      {"font size on a float midpoint", As::Data, "{\"settings\":{\"term_font_size\":1.000000059604644775390625}}",
       "", "\"term_font_size\":1.0,"},
      {"ui scale just below the float limit", As::Data, "{\"settings\":{\"ui_scale\":3.4028235677973366e38}}", "",
       "\"ui_scale\":3.4028235e38,"},
      {"ui scale exponent beyond double", As::Data, "{\"settings\":{\"ui_scale\":1e400}}",
       "invalid value: floating point `1e400`, expected f32 at line 1 column 29", ""},
      {"entry sensitivity 7 kept", As::Entry, "{\"sensitivity\":7}", "", "\"sensitivity\":7,"},
      {"entry rdp display 9 kept", As::Entry, "{\"rdp_display\":9}", "", "\"rdp_display\":9,"},
      {"entry rdp display 256", As::Entry, "{\"rdp_display\":256}",
       "invalid value: integer `256`, expected u8 at line 1 column 18", ""},
      {"entry last opened null", As::Entry, "{\"last_opened\":null}", "", "\"last_opened\":null,"},
      {"entry escapes", As::Entry, "{\"name\":\"a\\\"b\\\\c\\/d\\u00e9\\ud83d\\ude00\\t\"}", "",
       "\"name\":\"a\\\"b\\\\c/d\xC3\xA9\xF0\x9F\x98\x80\\t\","},
      {"entry control character", As::Entry, "{\"name\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11", ""},
      {"entry invalid escape", As::Entry, "{\"name\":\"\\x\"}", "invalid escape at line 1 column 11", ""},
      {"entry lone trailing surrogate", As::Entry, "{\"name\":\"\\udc00\"}",
       "lone leading surrogate in hex escape at line 1 column 15", ""},
      {"entry lone leading surrogate", As::Entry, "{\"name\":\"\\ud800x\"}",
       "unexpected end of hex escape at line 1 column 16", ""},
      {"entry invalid UTF-8", As::Entry, "{\"name\":\"\xC3\"}", "invalid unicode code point at line 1 column 11",
       ""},
      {"entry unknown key 10000 deep", As::Entry, deep_unknown(10000), "", "\"name\":\"ok\""},
      {"entry positional", As::Entry, "[5,null,\"Ssh\"]", "", "{\"id\":5,\"parent\":null,\"kind\":\"Ssh\",\"name\":\"\""},
      {"entry positional 37", As::Entry,
       "[0,null,\"Rdp\",\"\",\"\",3389,\"\",\"\",\"\",\"\",\"\",\"\",\"\",null,[],\"\",false,false,0,0,null,0,\"\",\"\","
       "false,0,1920,1080,\"\",\"\",\"\",\"\",0,null,\"\",0,1]",
       "trailing characters at line 1 column 129", ""},
      {"entry not an object", As::EntryList, "[{},true]",
       "invalid type: boolean `true`, expected struct Entry at line 1 column 8", ""},
      {"entry list third has duplicate", As::EntryList, "[{},{},{\"id\":1,\"id\":1}]",
       "duplicate field `id` at line 1 column 19", ""},
      {"entry list empty", As::EntryList, "[]", "", ""},
      {"entry list not an array", As::EntryList, "{}", "invalid type: map, expected a sequence at line 1 column 0", ""},
      // ---- backup destinations and vault connections
      {"target empty object", As::Target, "{}", "",
       "{\"id\":0,\"kind\":\"Folder\",\"name\":\"\",\"url\":\"\",\"user\":\"\",\"secret\":\"\",\"region\":\"\",\"password\":\"\","
       "\"allow_plain\":false,\"schedule\":0,\"keep\":0,\"last\":0,\"last_msg\":\"\",\"last_ok\":false,\"program\":\"\"}"},
      {"target display label", As::Target, "{\"kind\":\"WebDAV\"}",
       "unknown variant `WebDAV`, " + kTargetKinds + " at line 1 column 16", ""},
      {"target kind 2", As::Target, "{\"kind\":2}", "expected value at line 1 column 9", ""},
      {"target kind as map", As::Target, "{\"kind\":{\"Sftp\":null}}", "", "\"kind\":\"Sftp\""},
      {"target schedule 9 kept", As::Target, "{\"schedule\":9}", "", "\"schedule\":9,"},
      {"target schedule 256", As::Target, "{\"schedule\":256}",
       "invalid value: integer `256`, expected u8 at line 1 column 15", ""},
      {"target keep 30.0", As::Target, "{\"keep\":30.0}",
       "invalid type: floating point `30.0`, expected u32 at line 1 column 12", ""},
      {"target last -5", As::Target, "{\"last\":-5}", "", "\"last\":-5,"},
      {"target password null", As::Target, "{\"password\":null}",
       "invalid type: null, expected a string at line 1 column 16", ""},
      {"target capital key skipped", As::Target, "{\"Region\":\"x\"}", "", "\"region\":\"\","},
      {"target positional", As::Target, "[7,\"Rclone\"]", "", "{\"id\":7,\"kind\":\"Rclone\",\"name\":\"\""},
      {"target positional 16", As::Target, "[0,\"Folder\",\"\",\"\",\"\",\"\",\"\",\"\",false,0,0,0,\"\",false,\"\",1]",
       "trailing characters at line 1 column 55", ""},
      {"target list second duplicate", As::TargetList, "[{},{\"id\":1,\"id\":2}]",
       "duplicate field `id` at line 1 column 16", ""},
      {"target list element number", As::TargetList, "[1]",
       "invalid type: integer `1`, expected struct Target at line 1 column 2", ""},
      {"vault empty object", As::Vault, "{}", "",
       "{\"id\":0,\"kind\":\"HashiCorp\",\"name\":\"\",\"url\":\"\",\"method\":\"\",\"mount\":\"\",\"user\":\"\",\"secret\":\"\","
       "\"password\":\"\",\"minutes\":0,\"program\":\"\"}"},
      {"vault minutes 20000 kept", As::Vault, "{\"minutes\":20000}", "", "\"minutes\":20000,"},
      {"vault unknown kind", As::Vault, "{\"kind\":\"Vault\"}",
       "unknown variant `Vault`, expected one of `HashiCorp`, `BeyondTrust`, `Bitwarden` at line 1 column 15", ""},
      {"vault positional 12", As::Vault, "[0,\"HashiCorp\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\",1]",
       "trailing characters at line 1 column 42", ""},
      {"vault list of null", As::VaultList, "[null]",
       "invalid type: null, expected struct VaultConn at line 1 column 5", ""},
      // ---- workspaces and pane trees
      {"workspace empty object", As::Data, "{\"workspaces\":[{}]}", "",
       "\"workspaces\":[{\"name\":\"\",\"tabs\":[],\"layout\":null,\"active\":null,\"created\":0}]"},
      {"workspace keys reordered", As::Data, "{\"workspaces\":[{\"created\":5,\"name\":\"A\",\"x\":[1]}]}", "",
       "[{\"name\":\"A\",\"tabs\":[],\"layout\":null,\"active\":null,\"created\":5}]"},
      {"workspace null element", As::Data, "{\"workspaces\":[null]}",
       "invalid type: null, expected struct Workspace at line 1 column 19", ""},
      {"workspace negative tab", As::Data, "{\"workspaces\":[{\"tabs\":[-1]}]}",
       "invalid value: integer `-1`, expected u64 at line 1 column 26", ""},
      {"workspace negative created", As::Data, "{\"workspaces\":[{\"created\":-1}]}", "", "\"created\":-1}"},
      {"workspace six elements", As::Data, "{\"workspaces\":[[\"a\",[],null,null,0,1]]}",
       "trailing characters at line 1 column 36", ""},
      {"leaf entry before tag", As::Data, "{\"workspaces\":[{\"layout\":{\"entry\":3,\"t\":\"Leaf\"}}]}", "",
       "\"layout\":{\"t\":\"Leaf\",\"entry\":3}"},
      {"leaf with tag only", As::Data, "{\"last_session\":{\"layout\":{\"t\":\"Leaf\"}}}", "",
       "\"layout\":{\"t\":\"Leaf\",\"entry\":null}"},
      {"tag in lower case", As::Data, "{\"workspaces\":[{\"layout\":{\"t\":\"leaf\"}}]}",
       "unknown variant `leaf`, expected `Leaf` or `Split` at line 1 column 36", ""},
      {"tag missing", As::Data, "{\"workspaces\":[{\"layout\":{\"entry\":3}}]}", "missing field `t` at line 1 column 36",
       ""},
      {"tag twice", As::Data, "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"t\":\"Leaf\"}}]}",
       "duplicate field `t` at line 1 column 40", ""},
      {"tag a number", As::Data, "{\"workspaces\":[{\"layout\":{\"t\":0}}]}",
       "invalid type: integer `0`, expected variant identifier at line 1 column 31", ""},
      {"layout a string", As::Data, "{\"workspaces\":[{\"layout\":\"x\"}]}",
       "invalid type: string \"x\", expected internally tagged enum Layout at line 1 column 28", ""},
      {"split without b", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.5,\"a\":{\"t\":\"Leaf\"}}}]}",
       "missing field `b` at line 1 column 84", ""},
      {"split without fields", As::Data, "{\"workspaces\":[{\"layout\":{\"t\":\"Split\"}}]}",
       "missing field `vertical` at line 1 column 39", ""},
      {"split child null", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":1,\"a\":null,\"b\":null}}]}",
       "invalid type: null, expected internally tagged enum Layout at line 1 column 83", ""},
      {"split vertical number", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Split\",\"vertical\":1,\"ratio\":1,\"a\":[\"Leaf\",1],\"b\":[\"Leaf\",2]}}]}",
       "invalid type: integer `1`, expected a boolean at line 1 column 92", ""},
      {"split ratio integer and nested forms", As::Data,
       "{\"workspaces\":[{\"layout\":{\"b\":[\"Leaf\",null],\"t\":\"Split\",\"vertical\":false,\"ratio\":1,"
       "\"a\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.05,\"a\":[\"Split\",false,0.5,{\"t\":\"Leaf\",\"entry\":1},[\"Leaf\",2]],"
       "\"b\":{\"zz\":[[]],\"t\":\"Leaf\",\"entry\":3}}}}]}",
       "",
       "\"layout\":{\"t\":\"Split\",\"vertical\":false,\"ratio\":1.0,\"a\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.05,"
       "\"a\":{\"t\":\"Split\",\"vertical\":false,\"ratio\":0.5,\"a\":{\"t\":\"Leaf\",\"entry\":1},\"b\":{\"t\":\"Leaf\","
       "\"entry\":2}},\"b\":{\"t\":\"Leaf\",\"entry\":3}},\"b\":{\"t\":\"Leaf\",\"entry\":null}}"},
      {"ratio rounded once to float", As::Data,
       "{\"last_session\":{\"layout\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.50000002980232238769531250001,"
       "\"a\":{\"t\":\"Leaf\"},\"b\":{\"t\":\"Leaf\"}}}}",
       "", "\"ratio\":0.50000006,"},
      {"leaf unknown member 200 deep", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"zz\":" + std::string(200, '[') + std::string(200, ']') +
           ",\"entry\":1}}]}",
       "", "\"layout\":{\"t\":\"Leaf\",\"entry\":1}"},
      {"leaf unknown member beyond double", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"zz\":1e400,\"entry\":1}}]}", "",
       "\"layout\":{\"t\":\"Leaf\",\"entry\":1}"},
      {"leaf unknown member bad syntax", As::Data, "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"zz\":[1,]}}]}",
       "expected value at line 1 column 46", ""},
      {"leaf with split members before its tag", As::Data,
       "{\"workspaces\":[{\"layout\":{\"a\":" + std::string(200, '[') + std::string(200, ']') +
           ",\"ratio\":1e400,\"entry\":2,\"vertical\":\"x\",\"t\":\"Leaf\"}}]}",
       "", "\"layout\":{\"t\":\"Leaf\",\"entry\":2}"},
      {"split with a leaf member", As::Data,
       "{\"last_session\":{\"layout\":{\"t\":\"Split\",\"entry\":" + std::string(200, '[') + std::string(200, ']') +
           ",\"vertical\":true,\"ratio\":0.5,\"a\":{\"t\":\"Leaf\",\"x\":\"\\ud800\"},\"b\":{\"t\":\"Leaf\"}}}}",
       "", "\"ratio\":0.5,\"a\":{\"t\":\"Leaf\",\"entry\":null}"},
      {"leaf entry nested too deep", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Leaf\",\"entry\":" + std::string(200, '[') + std::string(200, ']') +
           "}}]}",
       "recursion limit exceeded at line 1 column 169", ""},
      {"nested tag a number", As::Data,
       "{\"workspaces\":[{\"layout\":{\"t\":\"Split\",\"vertical\":true,\"ratio\":1,\"a\":{\"t\":0},\"b\":{\"t\":\"Leaf\"}}}]}",
       "invalid type: integer `0`, expected variant identifier at line 1 column 94", ""},
      {"nested tag a number in array form", As::Data,
       "{\"workspaces\":[{\"layout\":[\"Split\",true,0.5,[1,false,0.5,[\"Leaf\"],[\"Leaf\"]],[\"Leaf\"]]}]}",
       "invalid type: integer `1`, expected variant identifier at line 1 column 85", ""},
      {"nested tag lower case", As::Data,
       "{\"workspaces\":[{\"layout\":[\"Split\",true,0.5,{\"t\":\"leaf\"},[\"Leaf\"]]}]}",
       "unknown variant `leaf`, expected `Leaf` or `Split` at line 1 column 66", ""},
      {"leaf array too short", As::Data, "{\"workspaces\":[{\"layout\":[\"Leaf\"]}]}",
       "invalid length 0, expected struct variant Layout::Leaf with 1 element at line 1 column 34", ""},
      {"leaf array too long", As::Data, "{\"workspaces\":[{\"layout\":[\"Leaf\",1,2]}]}",
       "invalid length 2, expected 1 element in sequence at line 1 column 38", ""},
      {"split array too short", As::Data, "{\"workspaces\":[{\"layout\":[\"Split\",true,0.5,[\"Leaf\",1]]}]}",
       "invalid length 3, expected struct variant Layout::Split with 4 elements at line 1 column 55", ""},
      {"layout empty array", As::Data, "{\"workspaces\":[{\"layout\":[]}]}", "missing field `t` at line 1 column 27",
       ""},
  };
  return k;
}

// Rows are independent and run in table order. Each one reads its input afresh, so nothing carries
// over from one row to the next and a new row can go anywhere in the table.
TEST(DataJsonRules, TableOfReadingRulesAndFailureTexts) {
  for (const Case& c : cases()) {
    // The trace is scoped to one turn of the loop, so a failure names its own row and not the
    // earlier ones.
    SCOPED_TRACE(c.name);
    std::string got = run(c.as, c.input);
    // An empty error means that the input must be accepted, which makes the empty string unusable
    // as an expected message.
    if (!c.error.empty()) {
      // Comparing the whole text fixes the place as well as the words. For pane trees the place
      // can lie far from the cause: in the row split vertical number the wrong 1 stands at column
      // 50, yet the message says 92, one byte past the brace that closes the tree at 91. A wrong
      // tag at the root is reported where it stands, as in the lower-case leaf at column 36.
      EXPECT_EQ(got, "ERR:" + c.error);
    } else {
      // rfind with position 0 can match only at the start, which makes it a prefix test. This
      // assertion returns from the test, so the rows after an unexpected refusal are not run; the
      // comparisons around it let the loop go on.
      ASSERT_EQ(got.rfind("ERR:", 0), std::string::npos) << got;
      // An empty fragment is found in any text, so the row entry list empty checks just that [] is
      // accepted. Other members may change without failing a row, as the fragment covers only what
      // the row is about.
      EXPECT_NE(got.find(c.written), std::string::npos) << got;
    }
  }
}

// A pane tree nested `depth` nodes deep along its first child.
std::string deep_tree(int depth) {
  std::string s;
  // Opens depth - 1 splits, each stopping right after the name of its first child, so that the
  // next node becomes that child. With depth 1 the loop doesn't run and the result is a bare leaf.
  for (int i = 1; i < depth; ++i) s += "{\"t\":\"Split\",\"vertical\":true,\"ratio\":0.5,\"a\":";
  // The entry number appears on this leaf alone; the filler leaves have none. The nesting test
  // relies on that to find the innermost node in the text.
  s += "{\"t\":\"Leaf\",\"entry\":7}";
  // Supplies the second child each split needs and closes the split, one turn for each one opened.
  // These leaves sit no deeper than the leaf with entry 7, so they don't raise the depth.
  for (int i = 1; i < depth; ++i) s += ",\"b\":{\"t\":\"Leaf\"}}";
  return s;
}

// Works from the outside in: each tree depth is chosen as 127 minus the levels around it, then
// raised by one to cross the limit. A change in how many containers surround a layout, or in the
// limit, shifts the depths used below.
TEST(DataJsonRules, NestingLimitCountsRecordLevels) {
  // Data, list, workspace and the tree's root make four levels; 127 is the deepest accepted.
  std::string ok = "{\"workspaces\":[{\"layout\":" + deep_tree(124) + "}]}";
  // Three levels surround the tree, so 3 + 124 = 127 is just accepted. The second parse in the
  // message runs only on failure, when there is an error to show.
  ASSERT_TRUE(parse_data(ok).has_value()) << parse_data(ok).error();
  // One node more gives 3 + 125 = 128 levels, the smallest tree that must be refused here.
  std::string deep = "{\"workspaces\":[{\"layout\":" + deep_tree(125) + "}]}";
  auto r = parse_data(deep);
  // Has to stop the test if the text was accepted, because error() below is meaningful only for a
  // refusal.
  ASSERT_FALSE(r.has_value());
  // The refusal points at the brace that opens the 128th level.
  std::size_t innermost = deep.rfind("{\"t\":\"Leaf\",\"entry\":7}");
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column " + std::to_string(innermost + 1));
  // The last-session workspace sits one level higher, so its tree may be one node deeper.
  EXPECT_TRUE(parse_data("{\"last_session\":{\"layout\":" + deep_tree(125) + "}}").has_value());
  // Here the payload and the workspace are the only levels around the tree: 2 + 125 = 127 is
  // accepted above, and 2 + 126 = 128 is refused.
  EXPECT_FALSE(parse_data("{\"last_session\":{\"layout\":" + deep_tree(126) + "}}").has_value());
  // Plain arrays count as well in a whole value...
  EXPECT_TRUE(json::check_json(std::string(127, '[') + std::string(127, ']')).has_value());
  // The column is the 128th bracket itself. The same count explains the table row leaf entry
  // nested too deep: four objects and lists are already open, the brackets start at column 46, and
  // the 124th of them, at 46 + 123 = 169, opens level 128.
  EXPECT_EQ(json::check_json(std::string(128, '[') + std::string(128, ']')).error(),
            "recursion limit exceeded at line 1 column 128");
  // ...while a skipped member may nest without limit.
  EXPECT_TRUE(parse_data("{\"zz\":" + std::string(100000, '[') + std::string(100000, ']') + "}").has_value());
}

}  // namespace
}  // namespace calv
