#!/usr/bin/env bash
# OpenSSL's two libraries as Windows DLLs, cross-built from Debian's source
# package of openssl with the MinGW-w64 compiler (OpenSSL's own `mingw` and
# `mingw64` targets; shared, no assembler, libraries only). The source comes
# from apt-get; a deb-src entry for the machine's own suites is added when
# there is none. Nothing is downloaded from anywhere else.
#
# The result is kept below build-win32/openssl/VERSION (VERSION is Debian's)
# and reused while that version stays current:
#   win32/libcrypto-3.dll win32/libssl-3.dll           (32 bits)
#   win64/libcrypto-3-x64.dll win64/libssl-3-x64.dll   (64 bits)
#   LICENSE.txt                                        (OpenSSL's licence)
#
#   build-openssl-windows.sh 32|64
# Standard output gets only the folder that holds the two DLLs; what is
# done goes to standard error.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec 3>&1 1>&2

bits="${1:-32}"
case "$bits" in
  32) target=mingw; triplet=i686-w64-mingw32; suffix="" ;;
  64) target=mingw64; triplet=x86_64-w64-mingw32; suffix="-x64" ;;
  *) echo "build-openssl-windows.sh: 32 or 64" >&2; exit 2 ;;
esac
cache="$PWD/build-win32/openssl"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# The versions of the source package apt knows, newest first.
source_versions() {
  apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -u -V -r || true
}

# A deb-src twin of every entry for the machine's own release, in both of
# apt's formats, kept in a file of its own.
add_source_entries() {
  local codename list=/etc/apt/sources.list.d/pxnet-deb-src.sources
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "no release code name in /etc/os-release" >&2; return 1; }
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$list" ] || continue
      awk -v codename="$codename" '
        function flush() {
          if (stanza != "" && deb && own) printf "%s\n", stanza
          stanza = ""; deb = 0; own = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1; stanza = stanza "Types: deb-src\n"; next }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ "^" codename "(-|$)") own = 1 }
        /^#/ { next }
        { stanza = stanza $0 "\n" }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v codename="$codename" '$1 == "deb" && $2 !~ /^\[/ && $3 ~ "^" codename "(-|$)" {
        split($0, w, /[[:space:]]+/)
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", w[2], w[3]
        for (i = 4; i in w; i++) printf " %s", w[i]
        printf "\n\n" }' "$f"
    done
  } | $SUDO tee "$list" >/dev/null
  [ -s "$list" ] || { echo "found no apt entry for $codename to add sources for" >&2; return 1; }
  echo "=== added $list"
  $SUDO apt-get update -qq
}

dlls=("libcrypto-3$suffix.dll" "libssl-3$suffix.dll")
versions=$(source_versions)
if [ -z "$versions" ]; then
  add_source_entries
  versions=$(source_versions)
fi
[ -n "$versions" ] || { echo "apt-get finds no source package of openssl" >&2; exit 1; }

# The newest version already built, or else the newest whose source the
# mirror serves (a suite's index can name files its pool lacks).
version=""
for candidate in $versions; do
  dir="$cache/$candidate"
  if [ -f "$dir/win$bits/.built" ] || [ -f "$dir/source/.unpacked" ]; then version=$candidate; break; fi
  rm -rf "$dir/fetch"
  mkdir -p "$dir/fetch"
  if (cd "$dir/fetch" && apt-get source -qq openssl="$candidate" > ../fetch.log 2>&1); then
    mv "$dir"/fetch/openssl-*/ "$dir/source"
    touch "$dir/source/.unpacked"
    rm -rf "$dir/fetch"
    version=$candidate
    break
  fi
  echo "=== the source of openssl $candidate could not be fetched:"
  grep '^E:' "$dir/fetch.log" | head -n 3
  rm -rf "$dir"
done
[ -n "$version" ] || { echo "no source of openssl could be fetched" >&2; exit 1; }
echo "=== OpenSSL for Windows ($bits bits) from Debian's openssl $version"

dir="$cache/$version"
out="$dir/win$bits"
# Other versions are stale.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "$version" -exec rm -rf {} +
if [ -f "$out/.built" ]; then
  echo "=== reusing $out"
  echo "$out" >&3
  exit 0
fi
cp "$dir/source/LICENSE.txt" "$dir/LICENSE.txt"

rm -rf "$out"
mkdir -p "$out/build"
started=$SECONDS
(
  cd "$out/build"
  # The compiler's runtime goes inside the DLLs, so they need only
  # Windows' own.
  nice -n 5 perl "$dir/source/Configure" "$target" shared no-asm no-tests \
    --cross-compile-prefix="$triplet-" -static-libgcc > configure.log
  nice -n 5 make -j2 build_libs > make.log 2>&1 || { tail -n 30 make.log; exit 1; }
)
for dll in "${dlls[@]}"; do cp "$out/build/$dll" "$out/"; done
"$triplet-strip" "${dlls[@]/#/$out/}"
touch "$out/.built"
echo "=== built in $((SECONDS - started)) s"
echo "$out" >&3
