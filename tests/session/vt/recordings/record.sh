#!/bin/bash
# Remakes the recordings of real program output used by the emulator's oracle tests.
# Each one is made with util-linux `script` on an 80 x 24 pseudo-terminal with
# TERM=xterm-256color; keystrokes are piped in with pauses so the program has drawn first.
# The "Script started/done" lines are removed, leaving only the program's bytes.
# Usage: record.sh [name...]
# Needs: python3 vim less htop mc man-db git ncurses-bin coreutils (recording only; CI replays the files).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME="$work/home"
mkdir -p "$HOME"
only="${*:-}"  # names given on the command line: remake only those

# record NAME "INPUT-SCRIPT" COMMAND: INPUT-SCRIPT is bash run to produce the keystrokes.
record() {
  local name=$1 input=$2 cmd=$3
  if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then return; fi
  ( eval "$input" ) | script -q -E never -O "$work/$name.raw" \
      -c "stty rows 24 cols 80; cd '$work'; $cmd" > /dev/null
  # Drop the first line (script's header) and the trailing "Script done" line.
  sed '1d' "$work/$name.raw" | sed '$ { /^Script done/d }' > "$here/$name.vt"
  # The footer may follow the last output on the same line: cut from it on.
  python3 - "$here/$name.vt" <<'PY'
import sys
p = sys.argv[1]
data = open(p, 'rb').read()
i = data.rfind(b'\nScript done on ')
if i >= 0: data = data[:i + 1]
open(p, 'wb').write(data)
PY
  echo "$name: $(stat -c %s "$here/$name.vt") bytes"
}

# A small file to edit and a small git repository with branches.
printf 'Bonjour,\nceci est un fichier de test.\nLigne trois.\n' > "$work/notes.txt"
seq 1 200 | sed 's/^/ligne numéro /' > "$work/long.txt"
(
  cd "$work" && git init -q repo && cd repo && git config user.email t@example.invalid &&
  git config user.name Test &&
  for i in 1 2 3; do echo $i > f$i; git add f$i; git commit -qm "commit $i"; done &&
  git checkout -qb branche && echo x > x && git add x && git commit -qm "sur la branche" &&
  git checkout -q master 2>/dev/null || git checkout -q main; echo y > y && git add y && git commit -qm "sur main" &&
  git merge -q --no-edit branche
)
mkdir -p "$work/dir/sub" && touch "$work/dir/a.txt" "$work/dir/b.sh" && chmod +x "$work/dir/b.sh" &&
  ln -s a.txt "$work/dir/lien"

record vim 'sleep 1; printf "jjA fin\033"; sleep 0.5; printf "ggOnouvelle ligne\033"; sleep 0.5; printf ":set nu\r"; sleep 0.5; printf ":wq\r"; sleep 1' \
  'vim -u NONE -N -c "syntax on" notes.txt'
record less 'sleep 1; printf " "; sleep 0.3; printf "G"; sleep 0.3; printf "/numéro 150\r"; sleep 0.5; printf "q"; sleep 0.5' \
  'less long.txt'
record htop 'sleep 2.5; printf "q"; sleep 0.5' 'htop -d 10'
record mc 'sleep 2.5; printf "\033[B\033[B"; sleep 0.5; printf "\t"; sleep 0.5; printf "\033[21~"; sleep 0.5; printf "\r"; sleep 1' \
  'timeout 6 mc -u'
# The same in the C locale: mc then draws its frames with the DEC line-drawing set.
record mc_acs 'sleep 2.5; printf "\033[B"; sleep 1' 'LANG=C LC_ALL=C timeout 5 mc -u'
record ls_color 'sleep 1' 'ls --color=always -la /usr/bin | head -40; ls --color=always -F dir /'
record git_log 'sleep 1' 'cd repo && git log --graph --color --all --decorate --oneline && git log --graph --color -p -2 | cat'
record man 'sleep 1.5; printf " "; sleep 0.3; printf "/--color\r"; sleep 0.5; printf "q"; sleep 0.5' \
  'MANPAGER=less man ls'
record bash_prompt 'sleep 1; printf "ls dir\r"; sleep 0.5; printf "for i in \$(seq 0 5 100); do printf \"\\\\r\\\\033[32m[%%-20s]\\\\033[0m %%3d%%%%\" \$(printf \"%%*s\" \$((i/5)) \"\" | tr \" \" \"#\") \$i; sleep 0.02; done; echo\r"; sleep 1.5; printf "echo une ligne assez longue pour passer la marge de droite et continuer plus bas, avec des accents éàù\r"; sleep 0.5; printf "exit\r"; sleep 0.5' \
  'PS1="\[\e[1;32m\]moi@hote\[\e[0m\]:\[\e[1;34m\]\w\[\e[0m\]\$ " bash --norc --noprofile -i'
record infocmp_walk 'sleep 1' "python3 '$here/walk_caps.py'"
