#!/usr/bin/env bash
# Format check: every C++ file as the committed .clang-format writes it, and every text file as
# .editorconfig asks (final newline, no trailing whitespace outside Markdown, no tabs in code).
#   tools/check_format.sh [--fix]     --fix rewrites the C++ files in place instead
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f -print | sed 's|^\./||')
fi
cpp=() text=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    build/*) ;;
    *.cpp | *.h) cpp+=("$f"); text+=("$f") ;;
    *.cmake | CMakeLists.txt | */CMakeLists.txt | *.sh | *.md | *.json | *.yml | .clang-format | .editorconfig) text+=("$f") ;;
  esac
done

if [ "${1:-}" = --fix ]; then
  clang-format -i "${cpp[@]}"
  exit 0
fi

bad=0
if ! clang-format --dry-run --Werror "${cpp[@]}" 2>/tmp/check_format.$$; then
  # One line per file, then how to mend it.
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/check_format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/check_format: not formatted: /' >&2
  bad=1
fi
rm -f /tmp/check_format.$$
for f in "${text[@]}"; do
  [ -s "$f" ] || continue
  if [ -n "$(tail -c1 "$f")" ]; then
    echo "check_format: $f: no newline at the end" >&2
    bad=1
  fi
  case "$f" in
    *.md) ;;
    *)
      if n=$(grep -n '[[:space:]]$' "$f" | head -1 | cut -d: -f1) && [ -n "$n" ]; then
        echo "check_format: $f:$n: trailing whitespace" >&2
        bad=1
      fi
      ;;
  esac
  case "$f" in
    *.cpp | *.h | *.cmake | CMakeLists.txt | */CMakeLists.txt)
      if n=$(grep -n $'\t' "$f" | head -1 | cut -d: -f1) && [ -n "$n" ]; then
        echo "check_format: $f:$n: tab (indent with spaces)" >&2
        bad=1
      fi
      ;;
  esac
done
if [ $bad -ne 0 ]; then
  echo "check_format: run tools/check_format.sh --fix (C++) and mend the rest by hand" >&2
  exit 1
fi
echo "check_format: ${#cpp[@]} C++ files and ${#text[@]} text files in shape"
