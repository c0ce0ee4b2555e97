#!/usr/bin/env python3
"""Second implementation of the data-file envelope, built only on Debian's python3-argon2
and python3-nacl, to check our files against an outside reader and writer.

  envelope_cross.py open FILE PASSWORD          print the decrypted payload
  envelope_cross.py seal FILE PASSWORD PAYLOAD  write an envelope of the payload file's bytes
                                                with m 65536 KiB, t 3, p 4 and an 8-byte salt
  envelope_cross.py recording SALT_HEX PASSWORD print the recordings key (hex) of a data file
                                                key derived with the default parameters
"""
import base64
import hashlib
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from nacl.bindings import (crypto_aead_xchacha20poly1305_ietf_decrypt,
                           crypto_aead_xchacha20poly1305_ietf_encrypt)


def derive(password, salt, m, t, p):
    return hash_secret_raw(password.encode(), salt, time_cost=t, memory_cost=m, parallelism=p,
                           hash_len=32, type=Type.ID, version=19)


def main():
    mode, path, password = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == "open":
        with open(path, "rb") as f:
            env = json.loads(f.read().decode())
        if not env["encrypted"]:
            sys.stdout.write(env["payload"])
            return
        kdf = env.get("kdf") or {"m_kib": 19456, "t": 2, "p": 1}
        key = derive(password, base64.b64decode(env["salt"], validate=True), kdf["m_kib"],
                     kdf["t"], kdf["p"])
        plain = crypto_aead_xchacha20poly1305_ietf_decrypt(
            base64.b64decode(env["payload"], validate=True), None,
            base64.b64decode(env["nonce"], validate=True), key)
        sys.stdout.buffer.write(plain)
    elif mode == "seal":
        with open(sys.argv[4], "rb") as f:
            payload = f.read()
        salt, nonce = os.urandom(8), os.urandom(24)
        key = derive(password, salt, 65536, 3, 4)
        sealed = crypto_aead_xchacha20poly1305_ietf_encrypt(payload, None, nonce, key)
        env = {
            "format": 2,
            "encrypted": True,
            "salt": base64.b64encode(salt).decode(),
            "nonce": base64.b64encode(nonce).decode(),
            "payload": base64.b64encode(sealed).decode(),
            "kdf": {"m_kib": 65536, "t": 3, "p": 4},
        }
        with open(path, "w") as f:
            json.dump(env, f)
    elif mode == "recording":
        key = derive(password, bytes.fromhex(path), 19456, 2, 1)
        print(hashlib.blake2b(b"enregistrements", key=key, digest_size=32).hexdigest())
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
