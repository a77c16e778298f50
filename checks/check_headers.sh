#!/usr/bin/env bash
# Compiles each public header on its own as C89, C99 and C++, with every
# warning an error, as a client that includes nothing else first would.
#   check_headers.sh --cc CC --cxx CXX [--cxx-std STD] [-IDIR]... -- HEADER...
# Exit 0 when all compile, 1 (naming each header and language that failed)
# otherwise, 2 on a usage error.
set -euo pipefail

usage() {
  echo "usage: check_headers.sh --cc CC --cxx CXX [--cxx-std STD] [-IDIR]... -- HEADER..." >&"$1"
}
cc="" cxx="" cxx_std=c++20 includes=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --help|-h) usage 1; exit 0 ;;
    --cc) cc=${2:-}; shift 2 || { usage 2; exit 2; } ;;
    --cxx) cxx=${2:-}; shift 2 || { usage 2; exit 2; } ;;
    --cxx-std) cxx_std=${2:-}; shift 2 || { usage 2; exit 2; } ;;
    -I*) includes+=("$1"); shift ;;
    --) shift; break ;;
    *) usage 2; exit 2 ;;
  esac
done
if [[ -z $cc || -z $cxx || $# -eq 0 ]]; then usage 2; exit 2; fi

strict=(-fsyntax-only -pedantic-errors -Wall -Wextra -Werror)
failed=0
for header in "$@"; do
  for lang in c89 c99 "$cxx_std"; do
    if [[ $lang == c89 || $lang == c99 ]]; then
      compiler=("$cc" -x c "-std=$lang")
    else
      compiler=("$cxx" -x c++ "-std=$lang")
    fi
    if ! output=$(printf '#include <%s>\n' "$header" |
                  "${compiler[@]}" "${strict[@]}" "${includes[@]}" - 2>&1); then
      echo "$header does not compile as $lang:"
      printf '%s\n' "$output" | sed 's/^/  /'
      failed=1
    fi
  done
done
if [[ $failed -ne 0 ]]; then exit 1; fi
echo "$# header(s) compile as c89, c99 and $cxx_std"
