#!/usr/bin/env bash
# package-deb.sh OUTDIR
#   Builds the library (shared and static), pxfetch and the window in a
#   Release build (PXNET_PACKAGE_BUILD_DIR, default build-pkg), installs
#   them under /usr into a staging tree, splits that into four Debian
#   packages in OUTDIR and checks each with lintian:
#     libpxnet<MAJOR>   the shared library
#     libpxnet-dev      headers, CMake package, pxnet.pc, the .so link, the static archive
#     pxfetch           the command-line front end, its manual page and bash completion
#     pxr392fetch-html  the window and its desktop entry
#   PXNET_PACKAGE_TESTS=ON configures the build with the tests that run
#   against the shared library (./test.sh --phase packaging builds them there).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ "$#" -eq 1 ] || { echo "usage: scripts/package-deb.sh OUTDIR" >&2; exit 2; }
mkdir -p "$1"
outdir=$(cd "$1" && pwd)

. scripts/build-settings.sh
bash scripts/install-deps.sh lintian desktop-file-utils

pkg_build_dir="${PXNET_PACKAGE_BUILD_DIR:-build-pkg}"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
maintainer="${PXNET_DEB_MAINTAINER:-pxnet developers <pxnet-devel@lists.example.org>}"

# Debian's hardening flags: fortified functions, a stack protector, and
# relocations bound at start and then read-only.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
compile_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
link_flags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$pkg_build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_CXX_FLAGS="$compile_flags" -DCMAKE_C_FLAGS="$compile_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" \
  -DPXNET_BUILD_TESTS="${PXNET_PACKAGE_TESTS:-OFF}" -DPXNET_BUILD_APP=ON -DPXNET_BUILD_BENCH=OFF \
  -DPXNET_BUILD_TOOLS=ON -DPXNET_INSTALL=ON -DPXNET_SANITIZE=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch"
cmake --build "$pkg_build_dir" -j "$jobs" --target pxnet pxnet_static pxfetch pxfetch_docs pxr392fetch_html

version=$(sed -n 's/^#define PXNET_VERSION_STRING "\(.*\)"/\1/p' "$pkg_build_dir/include/pxnet/version.h")
major=$(sed -n 's/^#define PXNET_VERSION_MAJOR \([0-9]*\)/\1/p' "$pkg_build_dir/include/pxnet/version.h")
libpkg="libpxnet$major"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
DESTDIR="$stage" cmake --install "$pkg_build_dir" --strip > "$work/install.log"

# Moves the staged paths (globs below /) into package PKG's tree.
take() {
  local pkg=$1 path; shift
  for path in "$@"; do
    local matches=("$stage"/$path)
    [ -e "${matches[0]}" ] || [ -L "${matches[0]}" ] || { echo "package-deb.sh: nothing staged at /$path" >&2; exit 1; }
    local m
    for m in "${matches[@]}"; do
      local rel=${m#"$stage"/}
      mkdir -p "$work/$pkg/$(dirname "$rel")"
      mv "$m" "$work/$pkg/$rel"
    done
  done
}
libdir="usr/lib/$multiarch"
take "$libpkg" "$libdir/libpxnet.so.*"
take libpxnet-dev usr/include/pxnet "$libdir/libpxnet.so" "$libdir/libpxnet.a" \
  "$libdir/cmake/pxnet" "$libdir/pkgconfig/pxnet.pc"
take pxfetch usr/bin/pxfetch usr/share/man/man1/pxfetch.1 usr/share/bash-completion/completions/pxfetch
take pxr392fetch-html usr/bin/pxr392fetch_html usr/share/applications/pxr392fetch_html.desktop \
  usr/share/man/man1/pxr392fetch_html.1
# Every installed file belongs to exactly one package.
left=$(find "$stage" -type f -o -type l)
[ -z "$left" ] || { echo "package-deb.sh: installed but in no package:"; echo "$left"; exit 1; } >&2

gzip -9n "$work/pxfetch/usr/share/man/man1/pxfetch.1" "$work/pxr392fetch-html/usr/share/man/man1/pxr392fetch_html.1"
chmod 0644 "$work/$libpkg/$libdir"/libpxnet.so.*.*

# The packages' dates come from the last commit, so that the same source
# gives the same packages.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
year=$(date -d "$date" +%Y)
# dpkg-shlibdeps reads the control file of a source package; the shared
# library's own package tells it about libpxnet.
mkdir -p "$work/src/debian"
printf 'Source: pxnet\n\nPackage: pxfetch\nArchitecture: any\n' > "$work/src/debian/control"
mkdir -p "$work/$libpkg/DEBIAN"
echo "libpxnet $major $libpkg (>= $version)" > "$work/$libpkg/DEBIAN/shlibs"
echo "activate-noawait ldconfig" > "$work/$libpkg/DEBIAN/triggers"

# Writes the control file, the documents and the checksums of package PKG
# and builds it: PKG SECTION MULTIARCH EXTRA_DEPENDS RECOMMENDS SUMMARY DESCRIPTION.
build_package() {
  local pkg=$1 section=$2 multi=$3 extra=$4 recommends=$5 summary=$6 description=$7
  local dir="$work/$pkg" depends
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/doc/$pkg"
  # The machine-readable form, with the licence's whole text.
  {
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: pxnet\n\nFiles: *\nCopyright: %s the pxnet developers\nLicense: Expat\n' "$year"
    sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
  } > "$dir/usr/share/doc/$pkg/copyright"
  printf 'pxnet (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$maintainer" "$date" | gzip -9n > "$dir/usr/share/doc/$pkg/changelog.gz"

  local objects=()
  mapfile -t objects < <(find "$dir/usr" -type f \( -name '*.so.*' -o -path '*/bin/*' \))
  depends=$extra
  if [ "${#objects[@]}" -gt 0 ]; then
    local shlibs
    shlibs=$(cd "$work/src" && dpkg-shlibdeps -O -S"$work/$libpkg" "${objects[@]}" 2>"$work/shlibdeps.log" |
             sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
    depends="${shlibs}${extra:+, $extra}"
  fi
  {
    echo "Package: $pkg"
    echo "Source: pxnet"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$dir" | cut -f1)"
    [ -n "$depends" ] && echo "Depends: $depends"
    [ -n "$recommends" ] && echo "Recommends: $recommends"
    [ -n "$multi" ] && echo "Multi-Arch: $multi"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    sed 's/^/ /' <<<"$description"
  } > "$dir/DEBIAN/control"
  (cd "$dir" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$dir/DEBIAN/md5sums"
  find "$dir" -type d -exec chmod 0755 {} +
  dpkg-deb --build --root-owner-group -Zxz "$dir" "$outdir/${pkg}_${version}_${arch}.deb" > /dev/null
}

# TLS works when OpenSSL 3 is there; the library loads it by name.
build_package "$libpkg" libs same "" libssl3 \
  "blocking sockets and an HTTP/1.x client in C++ (shared library)" \
  "pxnet is a blocking-socket network library in C++20: an HTTP/1.x client,
TCP and UDP sockets with time-outs, SOCKS and HTTP proxy traversal, and
TLS over OpenSSL, which it loads at run time.
.
This package holds the shared library."
# Linking the static archive needs zlib, libpsl and libidn2 (with its
# libunistring), which the pkg-config file and the CMake package ask for.
build_package libpxnet-dev libdevel same "$libpkg (= $version), zlib1g-dev, libpsl-dev, libidn2-dev, libunistring-dev" "" \
  "blocking sockets and an HTTP/1.x client in C++ (development files)" \
  "pxnet is a blocking-socket network library in C++20: an HTTP/1.x client,
TCP and UDP sockets with time-outs, SOCKS and HTTP proxy traversal, and
TLS over OpenSSL, which it loads at run time.
.
This package holds the headers, the static library, the CMake package
(find_package(pxnet)) and the pkg-config file."
build_package pxfetch web "" "" "" \
  "command-line HTTP and HTTPS client built on pxnet" \
  "pxfetch fetches one or more URLs over HTTP/1.0 or HTTP/1.1, directly or
through HTTP and SOCKS proxies, and writes the response bodies to
standard output. HTTPS needs OpenSSL 3 (libssl3), loaded when used."
# The window needs a platform plugin of Qt to open on a display.
build_package pxr392fetch-html web "" qt6-qpa-plugins "" \
  "small window that fetches a web address and shows its HTML source" \
  "pxr392fetch_html opens a window with an address box: \"Fetch page\" runs
one HTTP GET and shows the response body as plain text, and whether the
fetch succeeded."

debs=("$outdir"/*_"${version}_${arch}".deb)
# No error or warning, and none of the hardening notes: the flags above
# reach every program and the library.
lintian --fail-on error,warning --display-info "${debs[@]}" | tee "$work/lintian.txt"
if grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$work/lintian.txt"; then
  echo "package-deb.sh: built without a hardening flag" >&2
  exit 1
fi
echo "package-deb.sh: built ${debs[*]##*/} in $outdir"
