#!/usr/bin/env bash
# Rewrites the code blocks of docs/guide.md from the example files they
# quote: each "<!-- example: NAME.cpp -->" line is followed by a ```cpp
# block holding docs/examples/NAME.cpp. The guide's tests compare the two.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
guide="$root/docs/guide.md"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
awk -v dir="$root/docs/examples" '
  skipping && /^```$/ { skipping = 0; next }
  skipping { next }
  /^<!-- example: [^ ]+ -->$/ {
    print
    name = $3
    file = dir "/" name
    print "```cpp"
    while ((got = (getline line < file)) > 0) print line
    if (got < 0) { print "sync-guide-examples: cannot read " file > "/dev/stderr"; exit 1 }
    close(file)
    print "```"
    # The old block, if there is one, is dropped.
    if ((getline after) > 0) { if (after == "```cpp") skipping = 1; else print after }
    next
  }
  { print }
' "$guide" > "$tmp"
cat "$tmp" > "$guide"
