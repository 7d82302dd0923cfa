#!/usr/bin/env bash
# The web pages of real runs checked as a caller's browser shows them: the
# sample board and a board of 3,000 files, each run with --site and --html, and
# every page type (index, area page, new files, search results, the page)
# checked by check-pages.js: axe-core at 1280 and 390 pixels, light and dark,
# and html-validate. Everything is made in a temporary directory. Exit status 77
# (skipped) without node, the installed checkers or Chromium.
#
#   run-checks.sh DORANTEK MKBOARD SOURCE_DIR TOOLS_DIR
set -euo pipefail
dorantek=$(realpath "$1") mkboard=$(realpath "$2") source=$(realpath "$3") tools=$(realpath "$4")
browser=$(command -v chromium || command -v chromium-browser || true)
if ! command -v node >/dev/null 2>&1; then echo "node is not installed"; exit 77; fi
if [ ! -d "$tools/node_modules" ]; then echo "the checkers are not installed in $tools"; exit 77; fi
if [ -z "$browser" ]; then echo "chromium is not installed"; exit 77; fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dorantek-pages.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Builds board DESCRIPTION in DIR and runs the site and the page there.
make_board() {
  local description=$1 dir=$2 line
  mkdir -p "$dir"
  while IFS= read -r line; do export "${line?}"; done < <("$mkboard" "$description" "$dir")
  if ! (cd "$dir" && "$dorantek" --site web --html page.html --title "Sample BBS" \
    --download-url "C:\\=https://files.example/" >"$dir/run.log" 2>&1); then
    cat "$dir/run.log"
    exit 1
  fi
}

make_board "$source/examples/sample/board.txt" "$work/sample"

# 3,000 files in 12 areas: descriptions with aligned columns, box art and
# continuation lines, a file of 4 GiB, names of every length, new files.
{
  cat <<'HEAD'
cfg|100 highest security level listed
cfg|30 days a file counts as new
cfg|ALLFILES.TXT
cfg|DIRLIST.TXT
cfg|NEWFILES.TXT
cfg|SUMMARY.TXT
cfg|HEADER.TXT
cfg|FOOTER.TXT
cfg|LISTS\
cfg|LISTS\
cfg|LISTS\
mkdir|LISTS
header|\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB
header|\xBA  A board of three thousand files, its header as wide as a screen of 78 columns  \xBA
header|\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC
footer|Thanks for calling.
drive|C|.
HEAD
  for area in $(seq 1 12); do
    echo "area|$area|Area $area: editors, games and tools|FILES\\A$area\\|10"
    echo "desc|Files of area $area.   Name     Size   Notes"
    echo "blank"
    for i in $(seq 1 250); do
      n=$(( (area - 1) * 250 + i ))
      when="1995-06-0$(( i % 9 + 1 )) 10:00"
      [ $(( i % 25 )) = 0 ] && when="-1d"
      size=$(( n * 997 % 5000000 + 100 ))
      [ "$n" = 7 ] && size=4294967296
      echo "file|F$n.ZIP|$size|$when|Editor $n  for DOS   \xDA\xC4\xC4\xBF box   v$(( n % 7 )).$(( n % 10 ))"
      [ $(( i % 3 )) = 0 ] && echo "desc|    indented: aligned   columns   keep   their   blanks"
    done
  done
} > "$work/board3000.txt"
make_board "$work/board3000.txt" "$work/big"

status=0
for board in sample big; do
  echo "== $board"
  node "$source/tests/browser/check-pages.js" --tools "$tools" --browser "$browser" \
    --root "$work/$board" web/index.html web/area-2.html web/new.html \
    "web/search.html?q=editor" "web/search.html?q=zzzz" page.html || status=1
done
exit $status
