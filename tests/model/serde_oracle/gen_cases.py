#!/usr/bin/env python3
"""Writes the inputs of the reference comparison, one case a line: id, reader, text.

The text is escaped as the reference program reads it: printable ASCII as itself, a
backslash doubled, every other byte as \\xHH. Sources of cases:
  - every case of the reading-rules table of data_json_rules_test.cpp (parsed from the C++);
  - the golden texts of data_json_golden_test.cpp and the record forms written from them;
  - mutations of small valid payloads: every truncation, byte flips, duplicated keys, a value
    of every JSON kind in every field, odd numbers and strings, deep nesting.
Deterministic: the same script always writes the same cases.
"""
import json
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL_TESTS = os.path.dirname(HERE)

cases = []  # (id, reader, bytes)
seen = set()


def add(cid, reader, text):
    if isinstance(text, str):
        text = text.encode("utf-8")
    key = (reader, text)
    if key in seen:
        return
    seen.add(key)
    assert "\t" not in cid and " " not in cid, cid
    cases.append((cid, reader, text))


# ---------------------------------------------------------------- C++ literal extraction
def cpp_string_at(src, i):
    """Decodes the C++ string literal starting at src[i] == '"'; returns (bytes, end)."""
    assert src[i] == '"'
    i += 1
    out = bytearray()
    while src[i] != '"':
        c = src[i]
        if c == "\\":
            n = src[i + 1]
            if n == "x":
                j = i + 2
                while j < len(src) and src[j] in "0123456789abcdefABCDEF":
                    j += 1
                out.append(int(src[i + 2:j], 16) & 0xFF)
                i = j
                continue
            out += {"n": b"\n", "t": b"\t", "r": b"\r", '"': b'"', "\\": b"\\", "0": b"\0", "b": b"\b",
                    "f": b"\f", "'": b"'"}[n]
            i += 2
            continue
        out += c.encode("utf-8")
        i += 1
    return bytes(out), i + 1


def cpp_expr(src, i, helpers):
    """Evaluates a concatenation of literals, std::string(N, 'c') and helper calls up to the
    next top-level comma; returns (bytes, end)."""
    out = b""
    while True:
        while src[i] in " \n+":
            i += 1
        if src[i] == '"':
            s, i = cpp_string_at(src, i)
            out += s
            continue
        m = re.match(r"std::string\((\d+), '(.)'\)", src[i:])
        if m:
            out += m.group(2).encode() * int(m.group(1))
            i += m.end()
            continue
        m = re.match(r"(\w+)\((\d+)\)", src[i:])
        if m and m.group(1) in helpers:
            out += helpers[m.group(1)](int(m.group(2)))
            i += m.end()
            continue
        if src[i] == ",":
            return out, i
        raise ValueError("cannot read C++ near: " + src[i:i + 40])


def rules_table():
    src = open(os.path.join(MODEL_TESTS, "data_json_rules_test.cpp"), encoding="utf-8").read()
    helpers = {"deep_unknown": lambda d: b'{"x":' + b"[" * d + b"]" * d + b',"name":"ok"}'}
    n = 0
    for m in re.finditer(r'\{"([^"]+)", As::(\w+),', src):
        text, _ = cpp_expr(src, m.end(), helpers)
        name = re.sub(r"[^A-Za-z0-9]+", "_", m.group(1)).strip("_")
        add("rules/" + name, m.group(2), text)
        n += 1
    assert n > 100, n


def golden_texts():
    src = open(os.path.join(MODEL_TESTS, "data_json_golden_test.cpp"), encoding="utf-8").read()
    n = 0
    # Adjacent literals form one text; keep those that are whole JSON values.
    for m in re.finditer(r'"(?:[^"\\]|\\.)*"(?:\s*"(?:[^"\\]|\\.)*")*', src):
        text = b""
        i = m.start()
        while i < m.end():
            if src[i] == '"':
                s, i = cpp_string_at(src, i)
                text += s
            else:
                i += 1
        try:
            v = json.loads(text)
        except ValueError:
            continue
        if not isinstance(v, (dict, list)):
            continue
        n += 1
        if isinstance(v, dict) and "dark" in v:
            add("golden/settings_%d" % n, "Data", b'{"settings":' + text + b"}")
        elif isinstance(v, dict) and "expanded" in v:
            add("golden/ui_%d" % n, "Data", b'{"ui":' + text + b"}")
        elif isinstance(v, dict) and "port" in v:
            add("golden/entry_%d" % n, "Entry", text)
            add("golden/entry_list_%d" % n, "EntryList", b"[" + text + b"," + text + b"]")
        elif isinstance(v, dict) and "allow_plain" in v:
            add("golden/target_%d" % n, "Target", text)
        elif isinstance(v, dict) and "minutes" in v:
            add("golden/vault_%d" % n, "Vault", text)
        else:
            add("golden/data_%d" % n, "Data", text)


# ---------------------------------------------------------------- compact writer (ordered)
def w(v):
    """Compact JSON of a Python value; dicts may be given as lists of pairs (D) so keys can
    repeat."""
    if isinstance(v, D):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + w(x) for k, x in v.pairs) + "}"
    if isinstance(v, Raw):
        return v.text
    if isinstance(v, dict):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + w(x) for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + ",".join(w(x) for x in v) + "]"
    return json.dumps(v, ensure_ascii=False)


class D:
    def __init__(self, pairs):
        self.pairs = list(pairs)


class Raw:
    def __init__(self, text):
        self.text = text


LEAF = {"t": "Leaf", "entry": 3}
SMALL = {
    "entries": [{"id": 1, "kind": "Folder", "name": "Dossier"},
                {"id": 2, "parent": 1, "kind": "Ssh", "name": "srv", "port": 22, "tags": ["a", "é"]}],
    "next_id": 2,
    "log": [{"time": 5, "text": "Ouvert"}],
    "settings": {"dark": False, "term_font_size": 12.5, "vaults": [{"id": 1, "kind": "Bitwarden"}],
                 "backup_targets": [{"id": 2, "kind": "S3", "keep": 3}]},
    "workspaces": [{"name": "W", "tabs": [2], "layout": {"t": "Split", "vertical": True, "ratio": 0.25,
                                                        "a": LEAF, "b": {"t": "Leaf"}}}],
    "last_session": None,
    "ui": {"expanded": [1], "selected": 2, "quick_kind": "Web", "import_paths": {"PuTTY": "/p"},
           "sftp_dirs": {"2": "/home"}},
}

# A smaller payload, cut at every byte.
CUT = {
    "entries": [{"id": 2, "parent": 1, "kind": "Ssh", "tags": ["é"]}],
    "log": [{"time": 5, "text": "a\\b"}],
    "settings": {"ui_scale": 1.5, "vaults": [{"kind": "Bitwarden"}]},
    "workspaces": [{"layout": {"t": "Split", "vertical": True, "ratio": 0.25, "a": {"t": "Leaf", "entry": 3},
                               "b": {"t": "Leaf"}}}],
    "last_session": None,
    "ui": {"selected": 2, "import_paths": {"P": "/p"}, "sftp_dirs": {"2": "/h"}},
}

# Every field of every record, with one valid value and the record's minimal context.
ENTRY_FIELDS = {
    "id": 7, "parent": 3, "kind": "Ssh", "name": "n", "host": "h", "port": 22, "url": "u", "command": "c",
    "username": "x", "password": "p", "domain": "d", "key_file": "k", "key_passphrase": "kp",
    "credential_id": 9, "tags": ["t"], "notes": "no", "favorite": True, "fullscreen": True, "created": -3,
    "modified": 4, "last_opened": 5, "open_count": 6, "source_key": "s", "rdp_gateway": "g", "rdp_admin": True,
    "rdp_display": 2, "rdp_width": 800, "rdp_height": 600, "ssh_jump": "j", "ssh_forwards": "L 1:a:2",
    "extra_args": "-v", "mac": "m", "sensitivity": 1, "vault_id": 2, "vault_ref": "r", "order": 1,
}
TARGET_FIELDS = {
    "id": 1, "kind": "Sftp", "name": "n", "url": "u", "user": "us", "secret": "s", "region": "r",
    "password": "p", "allow_plain": True, "schedule": 2, "keep": 30, "last": -1, "last_msg": "m",
    "last_ok": True, "program": "pr",
}
VAULT_FIELDS = {
    "id": 1, "kind": "BeyondTrust", "name": "n", "url": "u", "method": "ldap", "mount": "m", "user": "us",
    "secret": "s", "password": "p", "minutes": 60, "program": "bw",
}
SETTINGS_FIELDS = {
    "dark": False, "auto_lock_on_idle": True, "auto_lock_minutes": 1, "clipboard_clear_seconds": 0,
    "view_password_seconds": 7, "copy_password_on_open": False, "ssh_client": "s", "vnc_viewer": "v",
    "rustdesk_path": "r", "ai_enabled": True, "close_minimizes": False, "close_to_tray": False,
    "connect_timeout_ms": 50, "term_font_size": 9.5, "default_credential_id": 4, "rdp_clipboard": False,
    "rdp_drives": True, "rdp_cert_warning": False, "ask_missing_credentials": False, "ribbon_collapsed": True,
    "show_status_bar": False, "show_tabs": False, "session_bar": 1, "pane_headers": False, "ui_scale": 1.2,
    "fullscreen_bar": False, "reopen_sessions": True, "term_log": True, "term_log_dir": "/l", "monitor": True,
    "monitor_minutes": 2, "log_keep_days": 3, "files_keep_days": 4, "files_max_mb": 5, "log_syslog": True,
    "ai_confirm_clients": False, "lock_on_sleep": False, "record_mode": 2, "record_interval_s": 9,
    "vaults": [{"id": 3}], "activity_log": False, "record_sensitive": False, "ai_allow_passwords": True,
    "ai_allow_sensitive": True, "backup_targets": [{"id": 4}],
}
UI_FIELDS = {
    "expanded": [3, 1], "selected": 1, "nav": 2, "hide_nav": True, "ribbon": 3, "quick_kind": "Vnc",
    "import_paths": {"OpenSSH": "/o"}, "transfer_path": "/t", "sftp_dirs": {"5": "/s"},
}
WORKSPACE_FIELDS = {"name": "W", "tabs": [1, 2], "layout": LEAF, "active": 1, "created": 9}
LOG_FIELDS = {"time": 1, "text": "x", "ai": True}
LEAF_FIELDS = {"entry": 4}
SPLIT_FIELDS = {"vertical": False, "ratio": 0.5, "a": LEAF, "b": {"t": "Leaf", "entry": None}}
DATA_FIELDS = {k: SMALL[k] for k in SMALL}

# Contexts: (reader, function placing a record text in a whole input).
CONTEXTS = {
    "entry": ("Entry", lambda r: r),
    "target": ("Target", lambda r: r),
    "vault": ("Vault", lambda r: r),
    "settings": ("Data", lambda r: '{"settings":' + r + "}"),
    "ui": ("Data", lambda r: '{"ui":' + r + "}"),
    "workspace": ("Data", lambda r: '{"workspaces":[' + r + "]}"),
    "log": ("Data", lambda r: '{"log":[' + r + "]}"),
    "leaf": ("Data", lambda r: '{"last_session":{"layout":' + r + "}}"),
    "split": ("Data", lambda r: '{"workspaces":[{"layout":' + r + "}]}"),
    "data": ("Data", lambda r: r),
}
RECORDS = {
    "entry": ENTRY_FIELDS, "target": TARGET_FIELDS, "vault": VAULT_FIELDS, "settings": SETTINGS_FIELDS,
    "ui": UI_FIELDS, "workspace": WORKSPACE_FIELDS, "log": LOG_FIELDS, "leaf": LEAF_FIELDS,
    "split": SPLIT_FIELDS, "data": DATA_FIELDS,
}
BASE = {"log": {"time": 1, "text": "x"}, "leaf": {"t": "Leaf"}, "split": {"t": "Split", **SPLIT_FIELDS}}

# One value of every JSON kind and every number edge that the field types meet.
WRONG = [
    "null", "true", "false", "0", "1", "-1", "255", "256", "65535", "65536", "4294967295", "4294967296",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "1.5", "2.0", "1e2", "-0", "-0.0", "1e39", "3.4028235e38", "1e-50", "1e400",
    '"s"', '""', '"Leaf"', '"Ssh"', "[]", "[1]", '["a"]', "{}", '{"Ssh":null}', '{"a":1}',
]


def record(name, override_key=None, raw=None):
    pairs = list(BASE.get(name, {}).items())
    if override_key is not None:
        pairs = [(k, v) for k, v in pairs if k != override_key]
        pairs.append((override_key, Raw(raw)))
    return w(D(pairs))


# A value of every JSON kind, given to every field.
KINDS = ["null", "true", "0", "-1", "1.5", '"s"', "[]", "{}"]
# One field of each value type gets every edge of WRONG as well.
EDGES = {("entry", "rdp_display"), ("entry", "port"), ("entry", "open_count"), ("entry", "id"),
         ("entry", "created"), ("entry", "parent"), ("entry", "last_opened"), ("entry", "kind"),
         ("entry", "tags"), ("entry", "name"), ("entry", "favorite"), ("settings", "ui_scale"),
         ("split", "ratio"), ("split", "a"), ("ui", "quick_kind"), ("ui", "sftp_dirs"),
         ("target", "kind"), ("vault", "kind"), ("workspace", "layout"), ("data", "last_session")}


def field_types():
    for rec, fields in RECORDS.items():
        reader, place = CONTEXTS[rec]
        for key, good in fields.items():
            values = [w(good)] + (WRONG if (rec, key) in EDGES else KINDS)
            for i, raw in enumerate(values):
                add("type/%s/%s/%d" % (rec, key, i), reader, place(record(rec, key, raw)))


def duplicates():
    for rec, fields in RECORDS.items():
        reader, place = CONTEXTS[rec]
        for key, good in fields.items():
            pairs = list(BASE.get(rec, {}).items()) + [(key, good), ("zz", 1), (key, good)]
            add("dup/%s/%s" % (rec, key), reader, place(w(D(pairs))))
        # Each record written in full, and as its positional array, with one element too many.
        full = dict(BASE.get(rec, {}))
        full.update(fields)
        add("full/%s" % rec, reader, place(w(full)))
        if rec not in ("leaf", "split"):
            add("array/%s" % rec, reader, place(w(list(fields.values()))))
            add("array_long/%s" % rec, reader, place(w(list(fields.values()) + [0])))
            add("array_short/%s" % rec, reader, place(w(list(fields.values())[:1])))
            add("array_empty/%s" % rec, reader, place("[]"))
    for tag in ("t", "entry"):
        add("dup/leaf/%s_twice" % tag, "Data",
            '{"workspaces":[{"layout":' + w(D([("t", "Leaf"), ("entry", 1), (tag, "Leaf" if tag == "t" else 1)])) + "}]}")
    for key in ("import_paths", "sftp_dirs"):
        inner = '{"1":"a","1":"b"}'
        add("dup/map/%s" % key, "Data", '{"ui":{"%s":%s}}' % (key, inner))


def truncations_and_flips():
    cut = w(CUT).encode()
    for i in range(len(cut)):
        add("cut/%d" % i, "Data", cut[:i])
    entry = w({"id": 1, "name": "a\"b", "tags": ["x"], "parent": None})
    for i in range(len(entry.encode())):
        add("cut_entry/%d" % i, "Entry", entry.encode()[:i])
    rng = random.Random(20261216)
    repl = [b'"', b",", b":", b"[", b"]", b"{", b"}", b"x", b"0", b"-", b".", b"\\", b" ", b"\n", b"\x01",
            b"\xff", b"\xc3", b"e", b"n", b"", b",,", b"}}"]
    data = w(CUT).encode()
    for n in range(70):
        pos = rng.randrange(len(data))
        r = rng.choice(repl)
        add("flip/%d" % n, "Data", data[:pos] + r + data[pos + 1:])
    for n in range(30):
        pos = rng.randrange(len(data) + 1)
        r = rng.choice(repl)
        add("insert/%d" % n, "Data", data[:pos] + r + data[pos:])


def numbers_and_strings():
    nums = ["0", "-0", "00", "01", "1.", ".5", "1e", "1e+", "1E5", "1e-5", "+1", "-", "--1", "1.0e1", "0e0",
            "1e308", "1e309", "-1e400", "1e-400", "123456789012345678901234567890", "0.1", "16777217",
            "3.4028235677973366e38", "3.4028236e38", "1.17549435e-38", "1e-46", "7.006492e-46", "0x10",
            "Infinity", "NaN", "1_0", "2e0", "1.5e1", "4294967295.0", "18446744073709551616.0"]
    for i, n in enumerate(nums):
        add("num/id/%d" % i, "Entry", '{"id":%s}' % n)
        add("num/created/%d" % i, "Entry", '{"created":%s}' % n)
        add("num/ui_scale/%d" % i, "Data", '{"settings":{"ui_scale":%s}}' % n)
        add("num/ratio/%d" % i, "Data",
            '{"last_session":{"layout":{"t":"Split","vertical":true,"ratio":%s,"a":{"t":"Leaf"},"b":{"t":"Leaf"}}}}' % n)
        add("num/skipped/%d" % i, "Data", '{"zz":%s}' % n)
    strs = [r'"\u0000"', r'"\u001f"', '"\x7f"', r'"\uD83D\uDE00"', r'"\uDE00"', r'"\uD83D"', r'"\uD83Dx"',
            r'"\uD83D\u0041"', r'"\u00"', r'"\uZZZZ"', r'"\a"', '"a\nb"', '"a\tb"', r'"\/"', '"é"',
            '"\xe2\x82\xac"', b'"\xed\xa0\x80"', b'"\xf4\x90\x80\x80"', b'"\xc0\xaf"', b'"\xff"', b'"\xe2\x82"',
            '"\\', '"\\u12', "'a'", r'"\uDBFF\uDFFF"', r'"\ud800\udc00"']
    for i, s in enumerate(strs):
        s = s if isinstance(s, bytes) else s.encode("utf-8")
        add("str/name/%d" % i, "Entry", b'{"name":' + s + b"}")
        add("str/key/%d" % i, "Entry", b"{" + s + b":1}")
        add("str/skipped/%d" % i, "Data", b'{"zz":[' + s + b"]}")
        add("str/map/%d" % i, "Data", b'{"ui":{"import_paths":{' + s + b':"v"}}}')
    for i, k in enumerate(['"12"', '"abc"', '"-1"', '"01"', '"1.5"', '""', '"18446744073709551616"', '" 1"',
                           '"1 "', '"+1"', '"1e2"', '"0"', '"-0"', '"00"']):
        add("str/sftp_key/%d" % i, "Data", '{"ui":{"sftp_dirs":{%s:"/x"}}}' % k)
    for i, ws in enumerate([" ", "\t", "\r\n", "\n\n", "\x0c", "\x0b", "\xa0"]):
        add("blank/%d" % i, "Data", ws + "{" + ws + '"next_id"' + ws + ":" + ws + "1" + ws + "}" + ws)
    for i, lit in enumerate(["nul", "nulll", "tru", "True", "fals", "NULL", "n", "t"]):
        add("literal/%d" % i, "Data", '{"last_session":%s}' % lit)
        add("literal_skip/%d" % i, "Data", '{"zz":%s}' % lit)


def more_syntax():
    # Found strings are named in messages with Rust's debug escaping.
    found = [r'"a\"b"', r'"a\\b"', r'"a\nb\tc\rd"', r'"\u0001\u001f"', r'"\u007f"', '"é"', r'"\u00ad"',
             r'"\u200b"', r'"\u0301a"', r'"a\u0301"', r'"\ud83d\ude00"', r'"\ufeff"', r'"\u2028"', r'"\u0000"',
             r'"\u00a0"', r'"\ue000"', r'"\uffff"', r'"\u0378"', '"\'"', r'"\/"']
    for i, f in enumerate(found):
        add("found/port/%d" % i, "Entry", '{"port":%s}' % f)
        add("found/kind/%d" % i, "Entry", '{"kind":%s}' % f)
        add("found/tag/%d" % i, "Data", '{"workspaces":[{"layout":{"t":%s}}]}' % f)
        add("found/sftp/%d" % i, "Data", '{"ui":{"sftp_dirs":{%s:"x"}}}' % f)
    # Every character below U+0100 stands for the byte of the same value.
    texts = ["\xef\xbb\xbf{}", "{}{}", "{} {}", "[]", '"x"', "true", "{,}", '{"next_id":1,,"log":[]}',
             '{"log":[,]}', '{"log":[{"time":1,"text":"a"},]}', '{"next\\u005fid":1}', '{"":1}',
             '{"next_id":1\r\n,\r\n"zz":x}', '{\n\n"next_id":\n-}', '{"next_id":1e}', '{"next_id":1.e5}',
             '{"next_id":1e+-5}', '{"zz":1e99999999999999999999}', '{"zz":-1e-99999999999999999999}',
             '{"settings":{"ui_scale":1e-99999999999999999999}}', '{"settings":{"ui_scale":-0.0}}',
             '{"settings":{"ui_scale":1E-0}}', '{"settings":{"ui_scale":0.%s1e400}}' % ("0" * 400),
             '{"settings":{"ui_scale":%s}}' % ("9" * 400), '{"next_id":%s}' % ("9" * 400),
             '{"settings":{"term_font_size":0.1}}', '{"settings":{"term_font_size":16777217}}',
             '{"settings":{"term_font_size":1.00000005960464477539062}}', '{"settings":{"term_font_size":1.4e-45}}',
             '{"settings":{"term_font_size":7e-46}}', '{"settings":{"term_font_size":1.1754942e-38}}',
             '{"entries":[{"name":"\xc3\xa9"},x]}', '{"entries":[{"name":"\xf0\x9f\x98\x80"} x]}',
             '{"log":[{"time":1,"text":"\xe2\x82\xac",}]}', "\t\n\r {\"zz\":[\n1\n,\n]}",
             '{"kind":"Ssh"}', '{"entries":[{"kind":"S\\"sh"}]}', '{"entries":[{"kind":"\\n"}]}',
             '{"entries":[{"kind":"\xc3\xa9"}]}', '{"entries":[{"kind":""}]}', '{"ui":{"quick_kind":{"Web":null}}}',
             '{"ui":{"quick_kind":{}}}', '{"ui":{"quick_kind":{"Web":null,"Ssh":null}}}', '{"ui":{"quick_kind":[]}}',
             '{"ui":{"quick_kind":["Web"]}}', '{"ui":{"expanded":[1,-1]}}', '{"ui":{"expanded":{}}}',
             '{"ui":{"import_paths":{"a":1}}}', '{"ui":{"import_paths":{"a":null}}}', '{"ui":{"sftp_dirs":{"1":null}}}',
             '{"ui":{"sftp_dirs":{"1":"a","1":"b","2":"c"}}}', '{"ui":{"import_paths":{"b":"1","a":"2"}}}',
             '{"workspaces":[{"tabs":[1,1,2]}]}', '{"workspaces":[{"tabs":null}]}', '{"workspaces":[{"name":1}]}',
             '{"entries":[{"name":"a\tb"}]}', '{"entries":[{"name":"\x7f"}]}']
    for i, t in enumerate(texts):
        add("syntax/%d" % i, "Data", t.encode("latin-1"))
    for i, t in enumerate(["[{}] x", "[{}", "[{},", "[", "", " ", "[1]", '[{"kind":"Rdp"}]\n', "null"]):
        add("syntax_list/%d" % i, "EntryList", t.encode("latin-1"))
    # Line and column tracking in an indented payload: cut at every sixth byte.
    ind = json.dumps(CUT, indent=2, ensure_ascii=False).encode()
    for i in range(0, len(ind), 6):
        add("cut_indented/%d" % i, "Data", ind[:i])


def nesting():
    def tree(depth):
        s = ""
        for _ in range(1, depth):
            s += '{"t":"Split","vertical":true,"ratio":0.5,"a":'
        s += '{"t":"Leaf","entry":7}'
        for _ in range(1, depth):
            s += ',"b":{"t":"Leaf"}}'
        return s

    def tree_b(depth):  # nested along the second child, in array form
        s = ""
        for _ in range(1, depth):
            s += '["Split",false,0.5,["Leaf",1],'
        s += '["Leaf",2]' + "]" * (depth - 1)
        return s

    for d in (2, 123, 124, 125, 126):
        add("deep/workspace_tree/%d" % d, "Data", '{"workspaces":[{"layout":' + tree(d) + "}]}")
        add("deep/workspace_tree_b/%d" % d, "Data", '{"workspaces":[{"layout":' + tree_b(d) + "}]}")
        add("deep/last_session_tree/%d" % d, "Data", '{"last_session":{"layout":' + tree(d) + "}}")
    for d in (1, 125, 126, 127, 128):
        arr = "[" * d + "]" * d
        add("deep/skipped/%d" % d, "Data", '{"zz":' + arr + "}")
        add("deep/root_array/%d" % d, "Data", arr)
        add("deep/tags/%d" % d, "Data", '{"entries":[{"tags":' + arr + "}]}")
        add("deep/expanded/%d" % d, "Data", '{"ui":{"expanded":' + arr + "}}")
        add("deep/unknown_in_leaf/%d" % d, "Data",
            '{"workspaces":[{"layout":{"t":"Leaf","zz":' + arr + "}}]}")
        add("deep/unknown_in_entry/%d" % d, "Entry", '{"zz":' + arr + "}")
        add("deep/objects/%d" % d, "Data", '{"zz":' + '{"a":' * d + "1" + "}" * d + "}")
        add("deep/unclosed/%d" % d, "Data", '{"zz":' + "[" * d)
    add("deep/unclosed_root/129", "Data", "[" * 129)


def lists():
    add("list/entries", "EntryList", w([ENTRY_FIELDS, {}, {"kind": {"Web": None}}]))
    add("list/entries_null", "EntryList", "[{},null]")
    add("list/entries_trailing_comma", "EntryList", "[{},]")
    add("list/entries_number", "EntryList", "5")
    add("list/entries_blank", "EntryList", " [ { } ] ")
    add("list/entries_array_forms", "EntryList", '[[1],[],[2,3,"Ssh"]]')
    add("list/targets", "TargetList", w([TARGET_FIELDS, {}]))
    add("list/targets_string", "TargetList", '["x"]')
    add("list/vaults", "VaultList", w([VAULT_FIELDS, {}]))
    add("list/vaults_map_kind", "VaultList", '[{"kind":{"Bitwarden":null}},{"kind":{"Bitwarden":null,"x":1}}]')
    add("list/vaults_kind_empty_map", "Vault", '{"kind":{}}')
    add("list/entry_kind_map_two", "Entry", '{"kind":{"Ssh":null,"Rdp":null}}')
    add("list/entry_kind_map_unknown", "Entry", '{"kind":{"ssh":null}}')
    add("list/entry_kind_map_value", "Entry", '{"kind":{"Ssh":[]}}')
    add("list/entry_kind_escaped", "Entry", '{"kind":"\\u0053sh"}')
    add("list/entry_key_escaped", "Entry", '{"n\\u0061me":"x"}')
    add("list/entry_key_escaped_dup", "Entry", '{"name":"x","n\\u0061me":"y"}')
    add("list/ui_quick_kind_bad", "Data", '{"ui":{"quick_kind":"web"}}')
    add("list/ui_quick_kind_number", "Data", '{"ui":{"quick_kind":3}}')
    add("list/ui_selected_str", "Data", '{"ui":{"selected":"3"}}')
    add("list/ws_layout_tag_after_fields", "Data",
        '{"workspaces":[{"layout":{"ratio":0.5,"a":{"t":"Leaf"},"b":{"t":"Leaf"},"vertical":true,"t":"Split"}}]}')
    add("list/ws_layout_tag_null", "Data", '{"workspaces":[{"layout":{"t":null}}]}')
    add("list/ws_layout_tag_escaped", "Data", '{"workspaces":[{"layout":{"\\u0074":"Leaf"}}]}')
    add("list/ws_layout_nested_tag_number", "Data",
        '{"workspaces":[{"layout":{"t":"Split","vertical":true,"ratio":1,"a":{"t":1},"b":{"t":"Leaf"}}}]}')
    add("list/ws_layout_nested_string", "Data",
        '{"workspaces":[{"layout":{"t":"Split","vertical":true,"ratio":1,"a":"x","b":{"t":"Leaf"}}}]}')
    add("list/ws_layout_split_dup_a", "Data",
        '{"workspaces":[{"layout":{"t":"Split","a":{"t":"Leaf"},"a":{"t":"Leaf"},"vertical":true,"ratio":1,"b":{"t":"Leaf"}}}]}')
    add("list/ws_layout_leaf_entry_neg", "Data", '{"workspaces":[{"layout":{"t":"Leaf","entry":-1}}]}')
    add("list/ws_layout_leaf_entry_float", "Data", '{"workspaces":[{"layout":{"t":"Leaf","entry":1.0}}]}')
    add("list/ws_layout_leaf_entry_str", "Data", '{"workspaces":[{"layout":{"t":"Leaf","entry":"1"}}]}')
    add("list/ws_layout_split_ratio_str", "Data",
        '{"workspaces":[{"layout":{"t":"Split","vertical":true,"ratio":"1","a":{"t":"Leaf"},"b":{"t":"Leaf"}}}]}')
    add("list/ws_layout_split_ratio_null", "Data",
        '{"workspaces":[{"layout":{"t":"Split","vertical":true,"ratio":null,"a":{"t":"Leaf"},"b":{"t":"Leaf"}}}]}')
    add("list/ws_layout_array_tag_number", "Data", '{"workspaces":[{"layout":[0,1]}]}')
    add("list/ws_layout_array_tag_unknown", "Data", '{"workspaces":[{"layout":["Tree",1]}]}')
    add("list/ws_layout_leaf_array_null", "Data", '{"workspaces":[{"layout":["Leaf",null]}]}')
    add("list/ws_layout_split_array_long", "Data",
        '{"workspaces":[{"layout":["Split",true,0.5,["Leaf",1],["Leaf",2],3]}]}')
    add("list/ws_layout_true", "Data", '{"workspaces":[{"layout":true}]}')
    add("list/ws_layout_number", "Data", '{"last_session":{"layout":5}}')
    add("list/last_session_array", "Data", '{"last_session":["L",[1],null,1,2]}')
    add("list/last_session_number", "Data", '{"last_session":1}')
    add("list/data_array", "Data", '[[],5,[],{},[],null,{}]')
    add("list/data_array_long", "Data", '[[],5,[],{},[],null,{},1]')
    add("list/ui_array", "Data", '{"ui":[[2,1],null,1,true,2,"Ssh",{},"/t",{"4":"/s"}]}')
    add("list/ui_array_long", "Data", '{"ui":[[],null,0,false,0,null,{},"",{},1]}')
    add("list/log_array_two", "Data", '{"log":[[1,"a"]]}')
    add("list/log_array_empty", "Data", '{"log":[[]]}')
    add("list/log_ai_null", "Data", '{"log":[{"time":1,"text":"a","ai":null}]}')
    add("list/log_string", "Data", '{"log":["x"]}')
    add("list/settings_string", "Data", '{"settings":"x"}')
    add("list/ui_null", "Data", '{"ui":null}')
    add("list/entries_null", "Data", '{"entries":null}')
    # A layout's tag may follow its other members. serde_json keeps every member until the tag
    # is known, so it checks (and nests) their contents like any other value; our reader skips
    # the members that are no field of the variant, as unknown members are skipped anywhere.
    for i, raw in enumerate([b"1e400", b'"\\ud800"', b'"\xff"', b"[1,2,{}]", b"-1", b"18446744073709551616",
                             b'{"a":{"b":[]}}', b"[1,]", b'"\\u004ceaf"', b"nul"]):
        add("layout_unknown/%d" % i, "Data", b'{"workspaces":[{"layout":{"t":"Leaf","zz":' + raw + b',"entry":1}}]}')
        add("layout_unknown_split/%d" % i, "Data",
            b'{"last_session":{"layout":{"t":"Split","vertical":true,"ratio":0.5,"zz":' + raw +
            b',"a":{"t":"Leaf"},"b":{"t":"Leaf"}}}}')
    add("layout_unknown/repeated", "Data", '{"workspaces":[{"layout":{"t":"Leaf","x":1,"x":2}}]}')
    add("layout_unknown/tag_escaped", "Data", '{"workspaces":[{"layout":{"t":"\\u004ceaf","entry":2}}]}')
    add("layout_unknown/entry_escaped_key", "Data", '{"workspaces":[{"layout":{"t":"Leaf","\\u0065ntry":2}}]}')
    add("layout_unknown/entry_twice", "Data", '{"workspaces":[{"layout":{"t":"Leaf","entry":null,"entry":2}}]}')
    add("layout_unknown/leaf_array_entry_str", "Data", '{"workspaces":[{"layout":["Leaf","1"]}]}')
    add("layout_unknown/split_array_in_map", "Data",
        '{"workspaces":[{"layout":{"t":"Split","vertical":true,"ratio":2,"a":["Leaf",1],"b":["Split",false,1,["Leaf"],["Leaf",2]]}}]}')
    add("list/entries_map", "Data", '{"entries":{}}')
    add("list/workspaces_map", "Data", '{"workspaces":{}}')


def spaced(text):
    """The same JSON text with a line break and a blank after each opening bracket, colon
    and comma, and a blank before each closing bracket, so that every place moves."""
    out = bytearray()
    in_str = esc = False
    for b in text:
        c = bytes([b])
        if in_str:
            out += c
            if esc:
                esc = False
            elif c == b"\\":
                esc = True
            elif c == b'"':
                in_str = False
            continue
        if c == b'"':
            in_str = True
            out += c
        elif c in (b"[", b"{", b":", b","):
            out += c + b"\n "
        elif c in (b"]", b"}"):
            out += b" " + c
        else:
            out += c
    return bytes(out)


def spaced_rules():
    for cid, reader, text in list(cases):
        if cid.startswith(("rules/", "dup/", "array")) and len(text) < 400:
            add("spaced/" + cid, reader, spaced(text))


def main():
    rules_table()
    golden_texts()
    add("small/whole", "Data", w(SMALL))
    add("small/indented", "Data", json.dumps(SMALL, indent=2, ensure_ascii=False))
    field_types()
    duplicates()
    truncations_and_flips()
    numbers_and_strings()
    nesting()
    lists()
    more_syntax()
    spaced_rules()

    def esc(b):
        out = []
        for c in b:
            if c == 0x5C:
                out.append("\\\\")
            elif 0x20 <= c <= 0x7E:
                out.append(chr(c))
            else:
                out.append("\\x%02x" % c)
        return "".join(out)

    ids = set()
    for cid, reader, text in cases:
        assert cid not in ids, cid
        ids.add(cid)
        sys.stdout.write("%s\t%s\t%s\n" % (cid, reader, esc(text)))


if __name__ == "__main__":
    main()
