#!/usr/bin/env python3
"""A small BeyondTrust Password Safe stand-in on 127.0.0.1, shaped after the public API v3
(base /BeyondTrust/api/public/v3): POST Auth/SignAppin with the header
"Authorization: PS-Auth key=...; runas=...; pwd=[...];" starts a cookie session
(ASP.NET_SessionId); GET ManagedAccounts?systemName=&accountName= gives one account; POST
Requests files an access request and answers its number (201); GET Credentials/<id> gives the
password as a JSON string; PUT Requests/<id>/Checkin ends the request (204); POST
Auth/Signout ends the session. A request without a valid session cookie gets 401.

Usage: fake_password_safe.py CONFIG.json LOG.jsonl
It prints its port, then serves until killed. Every request is appended to LOG as one JSON
line: method, path (with its query), the Authorization header, the cookie and the body.

CONFIG members:
  key, runas, pwd (optional)                   the accepted credentials
  accounts: [{"SystemName", "AccountName", "SystemId", "AccountId", "DomainName"?}]
  password: the password every request releases
  pending: [account ids whose requests wait for approval (Credentials answers 403)]
  request_reply: a JSON value answered by POST Requests instead of the number
  delay: seconds every Requests/<id>/Checkin waits before answering
"""
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG = json.load(open(sys.argv[1], encoding="utf-8"))
LOG = sys.argv[2]
LOCK = threading.Lock()
BASE = "/BeyondTrust/api/public/v3/"
SESSIONS = set()
REQUESTS = {}
NEXT = [57]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, value=None, cookie=None):
        body = b"" if value is None else json.dumps(value).encode()
        self.send_response(status)
        if cookie:
            self.send_header("Set-Cookie", "ASP.NET_SessionId=%s; path=/; HttpOnly" % cookie)
        if body:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def session(self):
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "ASP.NET_SessionId" and value in SESSIONS:
                return value
        return None

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        text = self.rfile.read(n).decode("utf-8", "replace") if n else ""
        with LOCK, open(LOG, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "auth": self.headers.get("Authorization"),
                                "cookie": self.headers.get("Cookie"), "body": text}) + "\n")
        if not self.path.startswith(BASE):
            return self.reply(404, "Not found")
        url = urllib.parse.urlsplit(self.path[len(BASE):])
        path, query = url.path, urllib.parse.parse_qs(url.query)

        if path == "Auth/SignAppin" and self.command == "POST":
            want = "PS-Auth key=%s; runas=%s;" % (CONFIG["key"], CONFIG["runas"])
            if CONFIG.get("pwd"):
                want += " pwd=[%s];" % CONFIG["pwd"]
            if self.headers.get("Authorization") != want:
                return self.reply(401, "User not authenticated")
            sid = secrets.token_hex(12)
            with LOCK:
                SESSIONS.add(sid)
            return self.reply(200, {"UserId": 1, "UserName": CONFIG["runas"]}, cookie=sid)
        sid = self.session()
        if sid is None:
            return self.reply(401, "Session expired or not signed in")
        if path == "Auth/Signout" and self.command == "POST":
            with LOCK:
                SESSIONS.discard(sid)
            return self.reply(200)
        if path == "ManagedAccounts" and self.command == "GET":
            system = query.get("systemName", [""])[0]
            account = query.get("accountName", [""])[0]
            for a in CONFIG.get("accounts", []):
                if a["SystemName"] == system and a["AccountName"] == account:
                    return self.reply(200, a)
            return self.reply(404, "Managed Account not found")
        if path == "Requests" and self.command == "POST":
            body = json.loads(text)
            if "request_reply" in CONFIG:
                return self.reply(201, CONFIG["request_reply"])
            with LOCK:
                rid = NEXT[0]
                NEXT[0] += 1
                REQUESTS[rid] = body
            return self.reply(201, rid)
        if path.startswith("Credentials/") and self.command == "GET":
            rid = int(path.split("/")[1])
            body = REQUESTS.get(rid)
            if body is None:
                return self.reply(404, "Request not found")
            if body["AccountID"] in CONFIG.get("pending", []):
                return self.reply(403, "Request is pending approval")
            return self.reply(200, CONFIG.get("password", ""))
        if path.startswith("Requests/") and path.endswith("/Checkin") and self.command == "PUT":
            time.sleep(CONFIG.get("delay", 0))
            rid = int(path.split("/")[1])
            with LOCK:
                known = REQUESTS.pop(rid, None)
            return self.reply(204 if known is not None else 404)
        return self.reply(404, "Not found")

    do_GET = do_POST = do_PUT = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
