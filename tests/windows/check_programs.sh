#!/usr/bin/env bash
# Checks the programs of a build for Windows as files, without running them.
#   check_programs.sh format PATTERN PROGRAM...   `file` describes each with PATTERN
#   check_programs.sh imports OBJDUMP FOLDER      every program built below FOLDER needs no DLL
#                                                 but Windows' own
#   check_programs.sh loads-sockets OBJDUMP PROGRAM...
#                                                 none imports Windows Sockets or
#                                                 OpenSSL: the library loads them
#   check_programs.sh openssl-dlls OBJDUMP DLL... OpenSSL's DLLs need Windows' own
#                                                 and each other only
set -u
mode="$1"; shift
status=0
dll_names() { "$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
# The DLLs every Windows installation has.
own='^(kernel32|msvcrt|ws2_32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|uxtheme|shlwapi|version|winmm|imm32|bcrypt|crypt32|secur32|ntdll)\.dll$'
case "$mode" in
  format)
    pattern="$1"; shift
    for program in "$@"; do
      description=$(file -b "$program")
      echo "$program: $description"
      printf '%s\n' "$description" | grep -qF -- "$pattern" || { echo "  not $pattern"; status=1; }
    done ;;
  imports)
    objdump="$1"; folder="$2"
    count=0
    while IFS= read -r -d '' program; do
      count=$((count + 1))
      while IFS= read -r dll; do
        if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -qE "$own"; then
          echo "$program needs $dll"; status=1
        fi
      done < <(dll_names "$objdump" "$program")
    done < <(find "$folder" \( -name wineprefix -o -name CMakeFiles \) -prune -o -name '*.exe' -type f -print0)
    [ "$count" -gt 0 ] || { echo "no program found below $folder"; status=1; }
    echo "$count programs checked" ;;
  loads-sockets)
    objdump="$1"; shift
    for program in "$@"; do
      dlls=$(dll_names "$objdump" "$program" | tr 'A-Z' 'a-z')
      echo "$program: $(echo $dlls)"
      if printf '%s\n' "$dlls" | grep -qE '^(ws2_32|wsock32|libssl.*|libcrypto.*|ssleay32|libeay32)\.dll$'; then
        echo "  is linked to a library it should load at run time"; status=1
      fi
    done ;;
  openssl-dlls)
    objdump="$1"; shift
    [ "$#" -eq 2 ] || { echo "expected two DLLs, got $#"; status=1; }
    for dll in "$@"; do
      dlls=$(dll_names "$objdump" "$dll" | tr 'A-Z' 'a-z')
      echo "$dll: $(echo $dlls)"
      for needed in $dlls; do
        if ! printf '%s\n' "$needed" | grep -qE "$own|^libcrypto-3(-x64)?\.dll$"; then
          echo "  needs $needed"; status=1
        fi
      done
    done ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
exit "$status"
