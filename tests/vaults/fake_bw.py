#!/usr/bin/python3
"""A stand-in for the Bitwarden command-line client `bw`, written from its public documentation
(https://bitwarden.com/help/cli/): the commands status, config server, login --apikey, unlock
--raw --passwordenv, sync and get item, their outputs and the messages they fail with.

Its vault comes from the JSON file named by FAKE_BW_VAULT:
  {"client_id": ..., "client_secret": ..., "master": ..., "items": [item, ...],
   "unlock_prints": optional text printed by unlock instead of a new key,
   "sync_fails": optional bool}
Its state (server, login, session keys) lives in BITWARDENCLI_APPDATA_DIR/data.json, as the
real client's does. Each run appends one JSON line to FAKE_BW_LOG: the arguments, the run's own
/proc/self/cmdline and /proc/self/environ (what another local user could read), and its
process id. A run without --nointeraction as its last argument fails, as it would hang on a
prompt with the real client.
"""
import json
import os
import secrets
import sys


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(1)


def main():
    args = sys.argv[1:]
    with open("/proc/self/cmdline", "rb") as f:
        cmdline = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
    with open("/proc/self/environ", "rb") as f:
        environ = [e.decode("utf-8", "replace") for e in f.read().split(b"\0") if e]
    log = os.environ.get("FAKE_BW_LOG")
    if log:
        with open(log, "a") as f:
            f.write(json.dumps({"args": args, "cmdline": cmdline, "environ": environ, "pid": os.getpid()}) + "\n")

    if not args or args[-1] != "--nointeraction":
        fail("a prompt would wait here: --nointeraction is missing")
    args = args[:-1]
    appdata = os.environ.get("BITWARDENCLI_APPDATA_DIR")
    if not appdata or not os.path.isdir(appdata):
        fail("no BITWARDENCLI_APPDATA_DIR")
    with open(os.environ["FAKE_BW_VAULT"]) as f:
        vault = json.load(f)
    state_file = os.path.join(appdata, "data.json")
    try:
        with open(state_file) as f:
            state = json.load(f)
    except FileNotFoundError:
        state = {"serverUrl": None, "logged_in": False, "sessions": []}

    def save():
        with open(state_file, "w") as f:
            json.dump(state, f)

    def unlocked():
        return state["logged_in"] and os.environ.get("BW_SESSION") in state["sessions"]

    command = args[0] if args else ""
    if command == "status" and len(args) == 1:
        status = "unlocked" if unlocked() else "locked" if state["logged_in"] else "unauthenticated"
        print(json.dumps({"serverUrl": state["serverUrl"], "lastSync": None, "status": status}), end="")
    elif args[:2] == ["config", "server"] and len(args) == 3:
        if state["logged_in"]:
            fail("Logout required before server config update.")
        state["serverUrl"] = args[2]
        save()
        print("Saved setting `config`.")
    elif args == ["login", "--apikey"]:
        if state["logged_in"]:
            fail("You are already logged in as calv@example.org.")
        if os.environ.get("BW_CLIENTID") != vault["client_id"] or os.environ.get("BW_CLIENTSECRET") != vault["client_secret"]:
            fail("client_id or client_secret is incorrect. Try again.")
        state["logged_in"] = True
        save()
        print("You are logged in!\n\nTo unlock your vault, use the `unlock` command. ex:\n$ bw unlock")
    elif args[:3] == ["unlock", "--raw", "--passwordenv"] and len(args) == 4:
        if not state["logged_in"]:
            fail("You are not logged in.")
        if os.environ.get(args[3]) != vault["master"]:
            fail("Invalid master password.")
        if "unlock_prints" in vault:
            print(vault["unlock_prints"], end="")
            return
        key = secrets.token_urlsafe(48)
        state["sessions"].append(key)
        save()
        print(key, end="")
    elif args == ["sync"]:
        if not unlocked():
            fail("Vault is locked.")
        if vault.get("sync_fails"):
            fail("Sync failed: the server did not answer.")
        print("Syncing complete.")
    elif args[:2] == ["get", "item"] and len(args) == 3:
        if not unlocked():
            fail("Vault is locked.")
        for item in vault["items"]:
            if args[2] in (item.get("id"), item.get("name")):
                if isinstance(item, dict) and "raw" in item:
                    print(item["raw"], end="")
                else:
                    print(json.dumps(item), end="")
                return
        fail("Not found.")
    else:
        fail("unknown command: " + " ".join(args))


main()
