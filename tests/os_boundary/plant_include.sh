#!/usr/bin/env bash
# Runs check_layers.sh over a copy of the library's sources and public
# headers in which LINE was appended to FILE (a path below the copy's root,
# lib/... or include/...; made when missing), so that a test can show the
# check finds what was planted. Prints the check's report and exits with
# its status; the copy is removed.
# Usage: plant_include.sh LIBDIR INCLUDEDIR FILE LINE MODULE...
set -eu
lib_dir="$1"
include_dir="$2"
planted_file="$3"
planted_line="$4"
shift 4
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp -R "$lib_dir" "$copy/lib"
cp -R "$include_dir" "$copy/include"
mkdir -p "$(dirname "$copy/$planted_file")"
printf '%s\n' "$planted_line" >>"$copy/$planted_file"
status=0
"$(dirname "$0")/check_layers.sh" "$copy/lib" "$copy/include" "$@" || status=$?
exit "$status"
