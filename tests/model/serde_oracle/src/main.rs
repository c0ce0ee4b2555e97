// Reference reader: the data-file records as plain serde derive types, read with serde_json.
//
// Input on stdin, one case a line: `id<TAB>kind<TAB>text`, the text escaped (see `unescape`).
// Output on stdout, one line a case: the input line followed by `<TAB>OK<TAB>compact form`
// or `<TAB>ERR<TAB>error text`, the last field escaped the same way.
//
// The records follow the data file's field tables: every field in declaration order, the
// defaults of each record, enums as their names, the pane tree as an internally tagged enum.
// Sets and maps are ordered (BTreeSet/BTreeMap) so that the compact form is written sorted,
// as our writer does; reading them is the same as with hash tables.

use serde::{Deserialize, Serialize};
use std::collections::{BTreeMap, BTreeSet};
use std::io::{BufRead, Write};

#[derive(Serialize, Deserialize, Clone, Copy, Default)]
enum EntryKind {
    Folder,
    #[default]
    Rdp,
    Ssh,
    Vnc,
    Telnet,
    Web,
    PowerShell,
    Command,
    Credential,
    Tunnel,
    RustDesk,
}

#[derive(Serialize, Deserialize)]
#[serde(default)]
struct Entry {
    #[serde(default)]
    id: u64,
    #[serde(default)]
    parent: Option<u64>,
    #[serde(default)]
    kind: EntryKind,
    #[serde(default)]
    name: String,
    #[serde(default)]
    host: String,
    #[serde(default = "d3389")]
    port: u16,
    #[serde(default)]
    url: String,
    #[serde(default)]
    command: String,
    #[serde(default)]
    username: String,
    #[serde(default)]
    password: String,
    #[serde(default)]
    domain: String,
    #[serde(default)]
    key_file: String,
    #[serde(default)]
    key_passphrase: String,
    #[serde(default)]
    credential_id: Option<u64>,
    #[serde(default)]
    tags: Vec<String>,
    #[serde(default)]
    notes: String,
    #[serde(default)]
    favorite: bool,
    #[serde(default)]
    fullscreen: bool,
    #[serde(default)]
    created: i64,
    #[serde(default)]
    modified: i64,
    #[serde(default)]
    last_opened: Option<i64>,
    #[serde(default)]
    open_count: u32,
    #[serde(default)]
    source_key: String,
    #[serde(default)]
    rdp_gateway: String,
    #[serde(default)]
    rdp_admin: bool,
    #[serde(default)]
    rdp_display: u8,
    #[serde(default = "d1920")]
    rdp_width: u16,
    #[serde(default = "d1080")]
    rdp_height: u16,
    #[serde(default)]
    ssh_jump: String,
    #[serde(default)]
    ssh_forwards: String,
    #[serde(default)]
    extra_args: String,
    #[serde(default)]
    mac: String,
    #[serde(default)]
    sensitivity: u8,
    #[serde(default)]
    vault_id: Option<u64>,
    #[serde(default)]
    vault_ref: String,
    #[serde(default)]
    order: u32,
}

impl Default for Entry {
    fn default() -> Self {
        Entry {
            id: 0,
            parent: None,
            kind: EntryKind::Rdp,
            name: String::new(),
            host: String::new(),
            port: 3389,
            url: String::new(),
            command: String::new(),
            username: String::new(),
            password: String::new(),
            domain: String::new(),
            key_file: String::new(),
            key_passphrase: String::new(),
            credential_id: None,
            tags: Vec::new(),
            notes: String::new(),
            favorite: false,
            fullscreen: false,
            created: 0,
            modified: 0,
            last_opened: None,
            open_count: 0,
            source_key: String::new(),
            rdp_gateway: String::new(),
            rdp_admin: false,
            rdp_display: 0,
            rdp_width: 1920,
            rdp_height: 1080,
            ssh_jump: String::new(),
            ssh_forwards: String::new(),
            extra_args: String::new(),
            mac: String::new(),
            sensitivity: 0,
            vault_id: None,
            vault_ref: String::new(),
            order: 0,
        }
    }
}

#[derive(Serialize, Deserialize, Default)]
enum TargetKind {
    #[default]
    Folder,
    WebDav,
    Sftp,
    Ftp,
    S3,
    Rclone,
}

#[derive(Serialize, Deserialize, Default)]
#[serde(default)]
struct Target {
    #[serde(default)]
    id: u64,
    #[serde(default)]
    kind: TargetKind,
    #[serde(default)]
    name: String,
    #[serde(default)]
    url: String,
    #[serde(default)]
    user: String,
    #[serde(default)]
    secret: String,
    #[serde(default)]
    region: String,
    #[serde(default)]
    password: String,
    #[serde(default)]
    allow_plain: bool,
    #[serde(default)]
    schedule: u8,
    #[serde(default)]
    keep: u32,
    #[serde(default)]
    last: i64,
    #[serde(default)]
    last_msg: String,
    #[serde(default)]
    last_ok: bool,
    #[serde(default)]
    program: String,
}

#[derive(Serialize, Deserialize, Default)]
enum VaultKind {
    #[default]
    HashiCorp,
    BeyondTrust,
    Bitwarden,
}

#[derive(Serialize, Deserialize, Default)]
#[serde(default)]
struct VaultConn {
    #[serde(default)]
    id: u64,
    #[serde(default)]
    kind: VaultKind,
    #[serde(default)]
    name: String,
    #[serde(default)]
    url: String,
    #[serde(default)]
    method: String,
    #[serde(default)]
    mount: String,
    #[serde(default)]
    user: String,
    #[serde(default)]
    secret: String,
    #[serde(default)]
    password: String,
    #[serde(default)]
    minutes: u32,
    #[serde(default)]
    program: String,
}

#[derive(Serialize, Deserialize)]
#[serde(default)]
struct Settings {
    #[serde(default = "yes")]
    dark: bool,
    #[serde(default)]
    auto_lock_on_idle: bool,
    #[serde(default = "d5")]
    auto_lock_minutes: u32,
    #[serde(default = "d10")]
    clipboard_clear_seconds: u32,
    #[serde(default = "d5")]
    view_password_seconds: u32,
    #[serde(default = "yes")]
    copy_password_on_open: bool,
    #[serde(default = "ssh")]
    ssh_client: String,
    #[serde(default)]
    vnc_viewer: String,
    #[serde(default)]
    rustdesk_path: String,
    #[serde(default)]
    ai_enabled: bool,
    #[serde(default = "yes")]
    close_minimizes: bool,
    #[serde(default = "yes")]
    close_to_tray: bool,
    #[serde(default = "d100")]
    connect_timeout_ms: u64,
    #[serde(default = "f14")]
    term_font_size: f32,
    #[serde(default)]
    default_credential_id: Option<u64>,
    #[serde(default = "yes")]
    rdp_clipboard: bool,
    #[serde(default)]
    rdp_drives: bool,
    #[serde(default = "yes")]
    rdp_cert_warning: bool,
    #[serde(default = "yes")]
    ask_missing_credentials: bool,
    #[serde(default)]
    ribbon_collapsed: bool,
    #[serde(default = "yes")]
    show_status_bar: bool,
    #[serde(default = "yes")]
    show_tabs: bool,
    #[serde(default)]
    session_bar: u8,
    #[serde(default = "yes")]
    pane_headers: bool,
    #[serde(default = "f1")]
    ui_scale: f32,
    #[serde(default = "yes")]
    fullscreen_bar: bool,
    #[serde(default)]
    reopen_sessions: bool,
    #[serde(default)]
    term_log: bool,
    #[serde(default)]
    term_log_dir: String,
    #[serde(default)]
    monitor: bool,
    #[serde(default = "d5")]
    monitor_minutes: u32,
    #[serde(default = "d90")]
    log_keep_days: u32,
    #[serde(default = "d30")]
    files_keep_days: u32,
    #[serde(default = "d500")]
    files_max_mb: u32,
    #[serde(default)]
    log_syslog: bool,
    #[serde(default = "yes")]
    ai_confirm_clients: bool,
    #[serde(default = "yes")]
    lock_on_sleep: bool,
    #[serde(default)]
    record_mode: u8,
    #[serde(default = "d30")]
    record_interval_s: u32,
    #[serde(default)]
    vaults: Vec<VaultConn>,
    #[serde(default = "yes")]
    activity_log: bool,
    #[serde(default = "yes")]
    record_sensitive: bool,
    #[serde(default)]
    ai_allow_passwords: bool,
    #[serde(default)]
    ai_allow_sensitive: bool,
    #[serde(default)]
    backup_targets: Vec<Target>,
}

impl Default for Settings {
    fn default() -> Self {
        Settings {
            dark: true,
            auto_lock_on_idle: false,
            auto_lock_minutes: 5,
            clipboard_clear_seconds: 10,
            view_password_seconds: 5,
            copy_password_on_open: true,
            ssh_client: "ssh".to_string(),
            vnc_viewer: String::new(),
            rustdesk_path: String::new(),
            ai_enabled: false,
            close_minimizes: true,
            close_to_tray: true,
            connect_timeout_ms: 100,
            term_font_size: 14.0,
            default_credential_id: None,
            rdp_clipboard: true,
            rdp_drives: false,
            rdp_cert_warning: true,
            ask_missing_credentials: true,
            ribbon_collapsed: false,
            show_status_bar: true,
            show_tabs: true,
            session_bar: 0,
            pane_headers: true,
            ui_scale: 1.0,
            fullscreen_bar: true,
            reopen_sessions: false,
            term_log: false,
            term_log_dir: String::new(),
            monitor: false,
            monitor_minutes: 5,
            log_keep_days: 90,
            files_keep_days: 30,
            files_max_mb: 500,
            log_syslog: false,
            ai_confirm_clients: true,
            lock_on_sleep: true,
            record_mode: 0,
            record_interval_s: 30,
            vaults: Vec::new(),
            activity_log: true,
            record_sensitive: true,
            ai_allow_passwords: false,
            ai_allow_sensitive: false,
            backup_targets: Vec::new(),
        }
    }
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "t")]
enum Layout {
    Leaf {
        entry: Option<u64>,
    },
    Split {
        vertical: bool,
        ratio: f32,
        a: Box<Layout>,
        b: Box<Layout>,
    },
}

#[derive(Serialize, Deserialize, Default)]
#[serde(default)]
struct Workspace {
    #[serde(default)]
    name: String,
    #[serde(default)]
    tabs: Vec<u64>,
    #[serde(default)]
    layout: Option<Layout>,
    #[serde(default)]
    active: Option<u64>,
    #[serde(default)]
    created: i64,
}

// Field defaults that are not the type's own. serde_derive 1.0.152 uses a container-level
// `#[serde(default)]` only for missing keys, not for elements missing at the end of the
// positional (array) form; later serde_derive versions use it for both, and so does our
// format. A default on every field gives the later behaviour with this version.
fn yes() -> bool {
    true
}
fn ssh() -> String {
    "ssh".to_string()
}
fn d5<T: From<u8>>() -> T {
    T::from(5)
}
fn d10() -> u32 {
    10
}
fn d30() -> u32 {
    30
}
fn d90() -> u32 {
    90
}
fn d100() -> u64 {
    100
}
fn d500() -> u32 {
    500
}
fn d1080() -> u16 {
    1080
}
fn d1920() -> u16 {
    1920
}
fn d3389() -> u16 {
    3389
}
fn f14() -> f32 {
    14.0
}
fn f1() -> f32 {
    1.0
}

fn is_false(b: &bool) -> bool {
    !*b
}

#[derive(Serialize, Deserialize)]
struct LogLine {
    time: i64,
    text: String,
    #[serde(default, skip_serializing_if = "is_false")]
    ai: bool,
}

#[derive(Serialize, Deserialize, Default)]
#[serde(default)]
struct UiState {
    #[serde(default)]
    expanded: BTreeSet<u64>,
    #[serde(default)]
    selected: Option<u64>,
    #[serde(default)]
    nav: u8,
    #[serde(default)]
    hide_nav: bool,
    #[serde(default)]
    ribbon: u8,
    #[serde(default)]
    quick_kind: Option<EntryKind>,
    #[serde(default)]
    import_paths: BTreeMap<String, String>,
    #[serde(default)]
    transfer_path: String,
    #[serde(default)]
    sftp_dirs: BTreeMap<u64, String>,
}

#[derive(Serialize, Deserialize, Default)]
#[serde(default)]
struct Data {
    #[serde(default)]
    entries: Vec<Entry>,
    #[serde(default)]
    next_id: u64,
    #[serde(default)]
    log: Vec<LogLine>,
    #[serde(default)]
    settings: Settings,
    #[serde(default)]
    workspaces: Vec<Workspace>,
    #[serde(default)]
    last_session: Option<Workspace>,
    #[serde(default)]
    ui: UiState,
}

fn read_as<T: for<'de> Deserialize<'de> + Serialize>(text: &[u8]) -> Result<String, String> {
    match serde_json::from_slice::<T>(text) {
        Ok(v) => Ok(serde_json::to_string(&v).expect("serialise")),
        Err(e) => Err(e.to_string()),
    }
}

fn run(kind: &str, text: &[u8]) -> Result<String, String> {
    match kind {
        "Data" => read_as::<Data>(text),
        "Entry" => read_as::<Entry>(text),
        "EntryList" => read_as::<Vec<Entry>>(text),
        "Target" => read_as::<Target>(text),
        "TargetList" => read_as::<Vec<Target>>(text),
        "Vault" => read_as::<VaultConn>(text),
        "VaultList" => read_as::<Vec<VaultConn>>(text),
        other => panic!("unknown kind {other}"),
    }
}

// Printable ASCII stands for itself, a backslash is doubled, every other byte is \xHH.
fn escape(bytes: &[u8]) -> String {
    let mut out = String::new();
    for &b in bytes {
        match b {
            b'\\' => out.push_str("\\\\"),
            0x20..=0x7e => out.push(b as char),
            _ => out.push_str(&format!("\\x{:02x}", b)),
        }
    }
    out
}

fn unescape(text: &str) -> Vec<u8> {
    let b = text.as_bytes();
    let mut out = Vec::with_capacity(b.len());
    let mut i = 0;
    while i < b.len() {
        if b[i] == b'\\' {
            if b[i + 1] == b'\\' {
                out.push(b'\\');
                i += 2;
            } else {
                assert_eq!(b[i + 1], b'x');
                let hex = std::str::from_utf8(&b[i + 2..i + 4]).unwrap();
                out.push(u8::from_str_radix(hex, 16).unwrap());
                i += 4;
            }
        } else {
            out.push(b[i]);
            i += 1;
        }
    }
    out
}

const SETTINGS_MARK: &str = "\"settings\":=";

fn main() {
    let stdin = std::io::stdin();
    let stdout = std::io::stdout();
    let mut out = std::io::BufWriter::new(stdout.lock());
    // The default settings fill most of a whole payload; the fixture holds their text once,
    // on its first line, and each result names it as SETTINGS_MARK.
    let default_settings = format!("\"settings\":{}", serde_json::to_string(&Settings::default()).unwrap());
    writeln!(out, "#default-settings\t{}", escape(default_settings.as_bytes())).unwrap();
    for line in stdin.lock().lines() {
        let line = line.expect("read");
        if line.is_empty() {
            continue;
        }
        let mut parts = line.splitn(3, '\t');
        let id = parts.next().unwrap();
        let kind = parts.next().unwrap();
        let text = unescape(parts.next().unwrap_or(""));
        let (status, result) = match run(kind, &text) {
            Ok(s) => ("OK", s.replace(&default_settings, SETTINGS_MARK)),
            Err(s) => ("ERR", s),
        };
        writeln!(out, "{}\t{}\t{}\t{}\t{}", id, kind, escape(&text), status, escape(result.as_bytes())).unwrap();
    }
}
