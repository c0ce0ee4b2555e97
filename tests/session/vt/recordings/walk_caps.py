#!/usr/bin/env python3
# Writes every string capability of xterm-256color once, each after a label naming it.
# Parameterised capabilities are expanded with the parameters 3 and 5 (terminfo's tparm).
import curses
import re
import subprocess
import sys

names = re.findall(r'^\t([A-Za-z0-9]+)=', subprocess.run(
    ['infocmp', '-1', 'xterm-256color'], capture_output=True, text=True, check=True).stdout, re.M)
curses.setupterm('xterm-256color', sys.stdout.fileno())
out = sys.stdout.buffer
for name in names:
    cap = curses.tigetstr(name)
    if cap is None:
        continue
    if b'%' in cap:
        try:
            cap = curses.tparm(cap, 3, 5)
        except curses.error:
            pass
    out.write(name.encode() + b':' + cap + b'|\r\n')
out.flush()
