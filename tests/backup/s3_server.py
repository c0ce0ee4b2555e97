#!/usr/bin/python3
# A small S3 server for the backup tests, written from the public S3 API documentation: PUT
# and GET of objects under /<bucket>/<key>, stored as files below FOLDER, every request
# checked against its AWS Signature Version 4 (header form) with one access key and secret;
# a bad signature gets 403 SignatureDoesNotMatch, a missing object 404 NoSuchKey.
# Usage: s3_server.py FOLDER PORT ACCESS_KEY SECRET
import hashlib
import hmac
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote, urlsplit

folder, port, access_key, secret = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


def sign(key, msg):
    return hmac.new(key, msg.encode(), hashlib.sha256).digest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def error(self, code, name):
        self.reply(code, f"<?xml version=\"1.0\"?><Error><Code>{name}</Code></Error>".encode())

    def signed(self, body):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return False
        fields = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        cred = fields["Credential"].split("/")
        if cred[0] != access_key:
            return False
        date, region, service = cred[1], cred[2], cred[3]
        names = fields["SignedHeaders"].split(";")
        url = urlsplit(self.path)
        query = "&".join(f"{quote(k, safe='-_.~')}={quote(v, safe='-_.~')}"
                         for k, v in sorted(parse_qsl(url.query, keep_blank_values=True)))
        headers = "".join(f"{n}:{' '.join(self.headers.get(n, '').split())}\n" for n in names)
        # The body's hash is signed and must match the body (AWS: XAmzContentSHA256Mismatch).
        payload = self.headers.get("x-amz-content-sha256")
        if payload != hashlib.sha256(body).hexdigest() or "x-amz-content-sha256" not in names:
            return False
        canonical = "\n".join([self.command, url.path, query, headers, fields["SignedHeaders"], payload])
        scope = f"{date}/{region}/{service}/aws4_request"
        to_sign = "\n".join(["AWS4-HMAC-SHA256", self.headers.get("x-amz-date", ""), scope,
                             hashlib.sha256(canonical.encode()).hexdigest()])
        key = sign(sign(sign(sign(("AWS4" + secret).encode(), date), region), service), "aws4_request")
        expected = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
        return hmac.compare_digest(expected, fields["Signature"])

    def object_path(self):
        path = urlsplit(self.path).path.lstrip("/")
        if not path or ".." in path.split("/"):
            return None
        return os.path.join(folder, path)

    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if not self.signed(body):
            return self.error(403, "SignatureDoesNotMatch")
        path = self.object_path()
        if path is None:
            return self.error(400, "InvalidRequest")
        bucket = os.path.join(folder, urlsplit(self.path).path.lstrip("/").split("/")[0])
        if not os.path.isdir(bucket):
            return self.error(404, "NoSuchBucket")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)
        self.reply(200)

    def do_GET(self):
        if not self.signed(b""):
            return self.error(403, "SignatureDoesNotMatch")
        path = self.object_path()
        if path is None or not os.path.isfile(path):
            return self.error(404, "NoSuchKey")
        with open(path, "rb") as f:
            self.reply(200, f.read())


ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
