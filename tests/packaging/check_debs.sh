#!/usr/bin/env bash
# check_debs.sh DEB_DIR
#   Installs the Debian packages in DEB_DIR on this machine with apt-get (as
#   root), checks what each holds, builds an outside program against the
#   installed shared library with pkg-config and with find_package and runs
#   it against a loopback server, then removes the packages and checks that
#   none of their files is left. The packages go again also when a check
#   fails; packages of these names that were installed before are refused.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
debdir=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check_debs.sh: installing packages needs root"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
mapfile -t debs < <(find "$debdir" -maxdepth 1 -name '*.deb' | sort)
[ "${#debs[@]}" -eq 4 ] || { echo "expected 4 packages in $debdir, found ${#debs[@]}"; exit 1; }

work=$(mktemp -d)
packages=()
for deb in "${debs[@]}"; do
  pkg=$(dpkg-deb -f "$deb" Package)
  if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ]; then
    echo "check_debs.sh: $pkg is installed already; remove it first"; rm -rf "$work"; exit 1
  fi
  packages+=("$pkg")
  # The files (not folders) of the package, as absolute paths.
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' > "$work/$pkg.files"
done

# Removes what was installed and fails when any file of the packages is
# left behind.
remove_packages() {
  local status=$? left=()
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" > "$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; status=1; }
  while read -r f; do
    if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
  done < <(cat "$work"/*.files)
  rm -rf "$work"
  if [ "${#left[@]}" -gt 0 ]; then echo "left after removing the packages: ${left[*]}"; status=1; fi
  exit "$status"
}
trap remove_packages EXIT
# A signal ends the script through exit, so the packages go then too.
trap 'exit 1' INT TERM HUP

fail() { echo "check_debs.sh: $*"; exit 1; }
files_of() { cat "$work/$1.files"; }
lib_pkg=$(printf '%s\n' "${packages[@]}" | grep -E '^libpxnet[0-9]+$') || fail "no shared-library package"

# Each file belongs to exactly one package, and each package holds its part.
dups=$(cat "$work"/*.files | sort | uniq -d)
[ -z "$dups" ] || fail "files in more than one package: $dups"
other=$(files_of "$lib_pkg" | grep -vE "^$libdir/libpxnet\.so\.[0-9]|^/usr/share/doc/$lib_pkg/" || true)
[ -z "$other" ] || fail "$lib_pkg holds more than the shared library: $other"
expect() {
  local pkg=$1 path
  shift
  for path in "$@"; do grep -qxF "$path" "$work/$pkg.files" || fail "$pkg lacks $path"; done
}
expect "$lib_pkg" "$libdir/libpxnet.so.${lib_pkg#libpxnet}"
expect libpxnet-dev /usr/include/pxnet/httpclient.h /usr/include/pxnet/version.h "$libdir/libpxnet.so" \
  "$libdir/libpxnet.a" "$libdir/cmake/pxnet/pxnetConfig.cmake" "$libdir/pkgconfig/pxnet.pc"
expect pxfetch /usr/bin/pxfetch /usr/share/man/man1/pxfetch.1.gz /usr/share/bash-completion/completions/pxfetch
expect pxr392fetch-html /usr/bin/pxr392fetch_html /usr/share/applications/pxr392fetch_html.desktop \
  /usr/share/man/man1/pxr392fetch_html.1.gz
# Each package names its licence in the machine-readable form.
for deb in "${debs[@]}"; do
  pkg=$(dpkg-deb -f "$deb" Package)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$pkg/copyright" | grep -x 'License: Expat' > /dev/null ||
    fail "$pkg's copyright file does not name the licence"
done

# apt-get installs what they depend on.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" \
  > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }

# The libraries a program loads, and every symbol it needs found in them
# (a variable, so that grep -q cannot cut ldd's output short).
uses_installed_library() {
  local libraries
  libraries=$(ldd -r "$1" 2>&1)
  if grep -qE 'not found|undefined symbol' <<<"$libraries"; then fail "$1 misses a library or a symbol: $libraries"; fi
  # /lib is /usr/lib on a merged system; the loader may name either.
  grep -qE "=> (/usr)?/lib/$multiarch/libpxnet\.so\.[0-9]" <<<"$libraries" ||
    fail "$1 does not use the installed shared library: $libraries"
}
for program in /usr/bin/pxfetch /usr/bin/pxr392fetch_html; do uses_installed_library "$program"; done
version_text=$(pxfetch --version) && grep -q "^pxfetch " <<<"$version_text" || fail "pxfetch --version"
MANPAGER=cat MANWIDTH=80 man --warnings pxfetch > "$work/man.txt" 2> "$work/man.err" || fail "man pxfetch"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man pxfetch warns"; }
grep -q -- '--max-redirs' "$work/man.txt" || fail "the manual page lacks --max-redirs"
MANPAGER=cat MANWIDTH=80 man --warnings pxr392fetch_html > "$work/man.txt" 2> "$work/man.err" || fail "man pxr392fetch_html"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man pxr392fetch_html warns"; }
# Relocations are bound at start, so they can be read-only.
for program in /usr/bin/pxfetch /usr/bin/pxr392fetch_html "$libdir"/libpxnet.so.*.*; do
  readelf -d "$program" | grep -E 'BIND_NOW|FLAGS.*NOW' > /dev/null || fail "$program is not linked with -z now"
done
offered=$(bash -c 'source /usr/share/bash-completion/completions/pxfetch
                   COMP_WORDS=(pxfetch --max-r); COMP_CWORD=1; _pxfetch; echo "${COMPREPLY[*]}"')
[ "$offered" = "--max-redirs" ] || fail "completing --max-r offers '$offered'"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/pxr392fetch_html.desktop)
[ "$(command -v "${exec_line%% *}")" = /usr/bin/pxr392fetch_html ] ||
  fail "the desktop entry's Exec '$exec_line' does not start the window"
desktop-file-validate /usr/share/applications/pxr392fetch_html.desktop || fail "the desktop entry is not valid"

# The outside program, with pkg-config and with find_package against the
# shared library, and with pkg-config --static against the archive.
run_outside() {
  local program=$1 out
  if [ "${2:-}" = archive ]; then
    ! ldd "$program" | grep libpxnet > /dev/null || fail "$program uses the shared library, not the archive"
  else
    uses_installed_library "$program"
  fi
  out=$(timeout 60 "$program") || fail "$program failed"
  [ "$out" = "$(pkg-config --modversion pxnet) $(pkg-config --modversion pxnet) <html><body>served on loopback</body></html>" ] ||
    fail "$program wrote '$out'"
}
# shellcheck disable=SC2046
c++ -std=c++20 "$here/fetch_from_loopback.cpp" $(pkg-config --cflags --libs pxnet) -o "$work/with_pkg_config"
run_outside "$work/with_pkg_config"
# What --static names is all the archive needs; -l:libpxnet.a picks the
# archive where -lpxnet would pick the shared library.
static_libs=$(pkg-config --static --libs pxnet) || fail "pkg-config --static --libs pxnet"
# shellcheck disable=SC2046
c++ -std=c++20 "$here/fetch_from_loopback.cpp" $(pkg-config --cflags pxnet) ${static_libs/-lpxnet/-l:libpxnet.a} \
  -o "$work/with_archive" || fail "linking the archive with pkg-config --static's flags"
run_outside "$work/with_archive" archive
mkdir -p "$work/src"
cat > "$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(outside CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(pxnet REQUIRED)
add_executable(with_find_package "$here/fetch_from_loopback.cpp")
target_link_libraries(with_find_package PRIVATE pxnet::pxnet)
CMAKE
cmake -S "$work/src" -B "$work/build" > "$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" > "$work/build.log" || { cat "$work/build.log"; fail "build"; }
run_outside "$work/build/with_find_package"
echo "check_debs.sh: ${packages[*]} installed, used and removed"
