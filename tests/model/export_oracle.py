#!/usr/bin/env python3
"""Reference layout of the entries export: reads a JSON list on stdin and writes it back the
way Python's json module indents it (two spaces, non-ASCII kept), with no final line break."""
import json
import sys

data = json.loads(sys.stdin.buffer.read().decode("utf-8"))
sys.stdout.buffer.write(json.dumps(data, indent=2, ensure_ascii=False).encode("utf-8"))
