#!/usr/bin/env bash
# check_pxfetch_docs.sh PXFETCH MAN_PAGE COMPLETION
#   checks that the manual page names every option pxfetch --help lists and
#   renders without warnings, and that the bash completion completes each
#   long option from its first letters and file names after --output.
set -euo pipefail
pxfetch=$1 page=$2 completion=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The options of --help: each option line starts with "-X, --name" or "--name".
mapfile -t options < <("$pxfetch" --help | grep -oE '^  (-[A-Za-z0-9], |    )?--[a-z0-9.-]+' |
                       grep -oE -- '(-[A-Za-z0-9]|--[a-z0-9.-]+)')
[ "${#options[@]}" -gt 10 ] || { echo "too few options in --help: ${#options[@]}"; exit 1; }

# Rendered, the page names each of them (roff's minus signs render as '-'
# in the ASCII output).
groff -man -Tascii -ww -z "$page" 2> "$work/warnings"
if [ -s "$work/warnings" ]; then echo "groff warns:"; cat "$work/warnings"; exit 1; fi
groff -man -Tascii -P-cbou "$page" > "$work/page.txt"
for opt in "${options[@]}"; do
  grep -qE -- "(^|[ ,])${opt//./\\.}([ ,=]|$)" "$work/page.txt" || { echo "the manual page lacks $opt"; exit 1; }
done

# Completion as bash runs it: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pxfetch; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
for opt in "${options[@]}"; do
  case "$opt" in
    --*) offered=$(complete_words pxfetch "${opt:0:4}")
         grep -qxF -- "$opt" <<<"$offered" || { echo "completing '${opt:0:4}' does not offer $opt"; exit 1; } ;;
  esac
done
touch "$work/some-output.html"
offered=$(cd "$work" && complete_words pxfetch --output some-)
grep -qx 'some-output.html' <<<"$offered" ||
  { echo "no file name completed after --output"; exit 1; }
[ -z "$(complete_words pxfetch http)" ] || { echo "a URL word got option completions"; exit 1; }
echo "${#options[@]} options in --help, the manual page and the completion"
