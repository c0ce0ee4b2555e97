#!/usr/bin/env bash
# scripts/install-deps against the repository's own lists, then on copies of it with a
# repeated package and with apt-get, dpkg-query and sudo replaced by recorders.
# Usage: install_deps_test.sh <scripts folder>
set -uo pipefail
src=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The repository's lists name each package once.
"$src/install-deps" --check || fail "the repository's package lists hold a repeated name"

# A copy of the installer with lists of our own, and recorders in place of the system tools.
make_copy() {
  rm -rf "$tmp/s" "$tmp/bin" "$tmp/calls"
  mkdir -p "$tmp/s" "$tmp/bin"
  cp "$src/install-deps" "$tmp/s/"
  printf '# the program\nalpha\nbeta  # trailing comment\n\n' >"$tmp/s/packages-build.txt"
  printf 'gamma\n' >"$tmp/s/packages-test.txt"
  for tool in apt-get dpkg-query sudo; do
    cat >"$tmp/bin/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >>"$tmp/calls"
[ "$tool" = sudo ] && exec "\$@"
[ "$tool" = apt-get ] && [ "\$1" = update ] && [ -e "$tmp/offline" ] && exit 100
exit 0
STUB
    chmod +x "$tmp/bin/$tool"
  done
  touch "$tmp/calls"
}
run() { PATH="$tmp/bin:$PATH" "$tmp/s/install-deps" "$@" >"$tmp/out" 2>"$tmp/err"; }

# Nothing installed: the index is refreshed before the install, which names every package of
# the lists asked for (comments and blank lines ignored), and only those.
make_copy
run build test || fail "install-deps build test failed: $(cat "$tmp/err")"
grep -v '^sudo ' "$tmp/calls" | grep '^apt-get' >"$tmp/apt"
[ "$(sed -n 1p "$tmp/apt")" = "apt-get update -q" ] || fail "apt-get update does not come first: $(cat "$tmp/apt")"
[ "$(sed -n 2p "$tmp/apt")" = "apt-get install -y -q --no-install-recommends alpha beta gamma" ] ||
  fail "unexpected install: $(cat "$tmp/apt")"
[ "$(wc -l <"$tmp/apt")" -eq 2 ] || fail "unexpected apt-get calls: $(cat "$tmp/apt")"

# A list file without a final newline still gives its last package.
make_copy
printf 'alpha\nbeta' >"$tmp/s/packages-build.txt"
run build || fail "install-deps build failed: $(cat "$tmp/err")"
grep -q "^apt-get install .* alpha beta$" "$tmp/calls" || fail "last line without newline lost: $(cat "$tmp/calls")"

# The mirror cannot be reached: a clear error and no install attempt.
make_copy
touch "$tmp/offline"
run build && fail "install-deps succeeded without a package index"
grep -q "apt-get update failed" "$tmp/err" || fail "no clear error when the mirror is unreachable: $(cat "$tmp/err")"
grep -q "^apt-get install" "$tmp/calls" && fail "apt-get install ran after a failed update"
rm -f "$tmp/offline"

# A package named in two lists, or twice in one, is refused before anything is installed,
# whichever lists were asked for; the message names it and where it appears.
for case in across within; do
  make_copy
  if [ $case = across ]; then echo beta >>"$tmp/s/packages-test.txt"; else echo gamma >>"$tmp/s/packages-test.txt"; fi
  run build
  status=$?
  [ $status -eq 2 ] || fail "$case: a repeated name gave status $status"
  if [ $case = across ]; then
    grep -q "beta: packages-build.txt:3, packages-test.txt:2" "$tmp/err" || fail "$case: message $(cat "$tmp/err")"
  else
    grep -q "gamma: packages-test.txt:1, packages-test.txt:2" "$tmp/err" || fail "$case: message $(cat "$tmp/err")"
  fi
  [ -s "$tmp/calls" ] && fail "$case: tools ran despite the repeated name: $(cat "$tmp/calls")"
  run --check
  [ $? -eq 2 ] || fail "$case: --check accepted a repeated name"
done

[ $failures -eq 0 ] && echo "install-deps: all checks passed"
exit $((failures > 0))
