#!/usr/bin/env python3
"""A small HashiCorp Vault stand-in on 127.0.0.1, shaped after Vault's public HTTP API.

Served: userpass and LDAP logins (POST /v1/auth/<mount>/login/<user> with {"password"}),
token lookup (GET /v1/auth/token/lookup-self), token revocation (POST
/v1/auth/token/revoke-self, 204), KV version 1 and 2 reads (GET /v1/<path>), and SSH
certificate signing by the SSH secrets engine (POST /v1/<mount>/sign/<role> with
{"public_key"}), done by the real ssh-keygen with the CA key given in the configuration.
Errors come as Vault gives them: a status and {"errors": [...]}.

Usage: fake_vault.py CONFIG.json LOG.jsonl
It prints the port it listens on, then serves until killed. Every request is appended to LOG
as one JSON line: method, path, the X-Vault-Token header (or null) and the body.

CONFIG members:
  users:  {"<mount>": {"<user>": "<password>"}}      login mounts (userpass, ldap, corp-ldap...)
  tokens: {"<token>": ["policy", ...]}               tokens that exist from the start
  kv1:    {"<path>": {...}}                          KV version 1 secrets (full API path)
  kv2:    {"<mount>": {"<path>": {...}}}             KV version 2 secrets
  ssh:    {"<mount>": {"ca": "<ca key file>", "roles": {"<role>": "<principal>"}}}
  raw:    {"<path>": [status, "body text"]}         fixed replies (bad JSON, odd statuses)
"""
import json
import secrets
import subprocess
import sys
import tempfile
import os
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG = json.load(open(sys.argv[1], encoding="utf-8"))
LOG = sys.argv[2]
LOCK = threading.Lock()
LIVE = {t: list(p) for t, p in CONFIG.get("tokens", {}).items()}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, value=None, text=None):
        body = b"" if value is None and text is None else (
            text.encode() if text is not None else json.dumps(value).encode())
        self.send_response(status)
        if body:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def record(self, body):
        with LOCK, open(LOG, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "token": self.headers.get("X-Vault-Token"), "body": body}) + "\n")

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n).decode("utf-8", "replace") if n else ""

    def token_policies(self):
        with LOCK:
            return LIVE.get(self.headers.get("X-Vault-Token") or "")

    def handle_any(self):
        text = self.read_body()
        self.record(text)
        path = self.path
        raw = CONFIG.get("raw", {}).get(path)
        if raw:
            return self.reply(raw[0], text=raw[1])
        if not path.startswith("/v1/"):
            return self.reply(404, {"errors": []})
        rest = path[len("/v1/"):]
        try:
            body = json.loads(text) if text else {}
        except ValueError:
            return self.reply(400, {"errors": ["failed to parse JSON input"]})

        # Logins.
        if self.command in ("POST", "PUT") and rest.startswith("auth/") and "/login/" in rest:
            mount, user = rest[len("auth/"):].split("/login/", 1)
            users = CONFIG.get("users", {}).get(mount)
            if users is None:
                return self.reply(400, {"errors": ["no handler for route \"auth/%s/login/%s\"" % (mount, user)]})
            if users.get(user) is None or users.get(user) != body.get("password"):
                return self.reply(400, {"errors": ["invalid username or password"]})
            token = "hvs." + secrets.token_hex(12)
            with LOCK:
                LIVE[token] = ["default", mount + "-users"]
            return self.reply(200, {"auth": {"client_token": token, "policies": LIVE[token],
                                             "lease_duration": 2764800, "renewable": True}})

        policies = self.token_policies()
        if policies is None:
            return self.reply(403, {"errors": ["permission denied"]})
        if rest == "auth/token/lookup-self" and self.command == "GET":
            return self.reply(200, {"data": {"policies": policies, "ttl": 3600}})
        if rest == "auth/token/revoke-self" and self.command in ("POST", "PUT"):
            with LOCK:
                LIVE.pop(self.headers.get("X-Vault-Token"), None)
            return self.reply(204)

        # SSH signing.
        for mount, engine in CONFIG.get("ssh", {}).items():
            prefix = mount + "/sign/"
            if rest.startswith(prefix) and self.command in ("POST", "PUT"):
                role = rest[len(prefix):]
                principal = engine["roles"].get(role)
                if principal is None:
                    return self.reply(400, {"errors": ["Unknown role: %s" % role]})
                key = body.get("public_key")
                if not isinstance(key, str) or not key.strip():
                    return self.reply(400, {"errors": ["missing public_key"]})
                with tempfile.TemporaryDirectory() as d:
                    pub = os.path.join(d, "key.pub")
                    with open(pub, "w", encoding="utf-8") as f:
                        f.write(key)
                    done = subprocess.run(["ssh-keygen", "-q", "-s", engine["ca"], "-I", "vault-" + role,
                                           "-n", principal, "-V", "-1m:+10m", pub],
                                          capture_output=True, text=True)
                    if done.returncode != 0:
                        return self.reply(400, {"errors": ["failed to parse public_key: " + done.stderr.strip()]})
                    signed = open(os.path.join(d, "key-cert.pub"), encoding="utf-8").read()
                return self.reply(200, {"data": {"serial_number": secrets.token_hex(8), "signed_key": signed}})

        if self.command != "GET":
            return self.reply(405, {"errors": ["unsupported operation"]})
        # KV version 2: <mount>/data/<path>.
        for mount, secrets_of in CONFIG.get("kv2", {}).items():
            prefix = mount + "/data/"
            if rest.startswith(prefix):
                value = secrets_of.get(rest[len(prefix):])
                if value is None:
                    return self.reply(404, {"errors": []})
                return self.reply(200, {"data": {"data": value, "metadata": {"version": 1}}})
        value = CONFIG.get("kv1", {}).get(rest)
        if value is None:
            return self.reply(404, {"errors": []})
        return self.reply(200, {"data": value, "lease_duration": 2764800})

    do_GET = do_POST = do_PUT = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
