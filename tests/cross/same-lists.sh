#!/usr/bin/env bash
# One board, built once, listed by the Linux build and by the Windows build
# under Wine: the four lists and their UTF-8 copies must be the same bytes, and
# every list and output, last night's among them under names in other
# letters, the same names. The board's names on disk
# are in UTF-8 (the form a FAT disk mounted on Linux or an emulator gives them),
# its records in CP437, as are the lists.
#
# Usage: same-lists.sh MKBOARD DORANTEK DORANTEK_EXE WINEPREFIX
#   MKBOARD, DORANTEK: the Linux build's board builder and program;
#   DORANTEK_EXE: the Windows build's program, run under Wine in WINEPREFIX.
# Exit status 77 (skipped) when the Linux build or Wine is missing.
set -euo pipefail
mkboard=$(realpath -m "$1") linux=$(realpath -m "$2") exe=$(realpath -m "$3") prefix=$(realpath -m "$4")
for tool in "$mkboard" "$linux"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: no Linux build at $tool (build the release preset first)"
    exit 77
  fi
done
if ! command -v wine >/dev/null; then
  echo "skipped: wine is not installed"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dorantek-cross.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

# Records name files whose names on disk (made below) are UTF-8: each area
# lists what one host might find differently from the other.
cat >"$tmp/board.txt" <<'BOARD'
cfg|100
cfg|14
cfg|ALLFILES.TXT
cfg|DIRLIST.TXT
cfg|NEWFILES.TXT
cfg|SUMMARY.TXT
cfg|HEADER.TXT
cfg|FOOTER.TXT
cfg|LISTS\
cfg|LISTS\
cfg|LISTS\
header|Names on disk in UTF-8
footer|The end of the list
mkdir|LISTS
area|1|Capitals in UTF-8|FILES\A1\|10
lost|M\x9ALLER.TXT|Capital U with diaeresis
area|2|Small letters in UTF-8|FILES\A2\|10
lost|M\x9ALLER.TXT|Found case-blind
lost|\x99L.ZIP|Found case-blind, a wildcard below
area|3|Wildcards over UTF-8 names|FILES\A3\|10
lost|\x99*.ZIP|The first of two in CP437 order
lost|\x84?.TXT|A small letter for a capital
lost|*\x9A*.TXT|Only a name without a CP437 form
area|4|A directory in UTF-8|FILES\\x9ABER\|10
lost|X.ZIP|In the directory
lost|\x8EPFEL.TXT|Both spelled in UTF-8
area|5|A directory in small UTF-8 letters|FILES\\x9ABER2\|10
lost|Y.ZIP|Case-blind directory
area|6|Plain names|FILES\PLAIN\|10
lost|GAME.ZIP|Exact
lost|CHESS.ZIP|Lower case on disk
lost|*.ARJ|A plain wildcard
BOARD
"$mkboard" "$tmp/board.txt" "$tmp/linux" >/dev/null

# FILE KILOBYTES: a file of the board with its size and an old date.
disk() {
  mkdir -p "$(dirname "$tmp/linux/$1")"
  truncate -s "$(($2 * 1024))" "$tmp/linux/$1"
  touch -d "1992-03-03 10:15" "$tmp/linux/$1"
}
disk FILES/A1/MÜLLER.TXT 11
disk FILES/A2/müller.txt 22
disk FILES/A2/öl.zip 33
disk FILES/A3/ÖL.ZIP 44
disk FILES/A3/ÖD.ZIP 55
disk FILES/A3/ÖD.ARJ 66
disk FILES/A3/äx.txt 77
disk FILES/A3/A€Ü.TXT 88
disk FILES/ÜBER/X.ZIP 99
disk FILES/ÜBER/ÄPFEL.TXT 111
disk FILES/über2/Y.ZIP 122
disk FILES/PLAIN/GAME.ZIP 133
disk FILES/PLAIN/chess.zip 144
disk FILES/PLAIN/B.ARJ 155
# Last night's lists and outputs, under names in other letters than tonight's:
# each host replaces them where they are, keeping their spelling.
printf 'last night\r\n' >"$tmp/linux/LISTS/AllFiles.txt"
printf 'last night\r\n' >"$tmp/linux/LISTS/dirlist.Txt"
printf 'last night\r\n' >"$tmp/linux/LISTS/AllFiles.Zip"
mkdir -p "$tmp/linux/u8"
printf 'last night\r\n' >"$tmp/linux/u8/Summary.txt"
printf 'last night\n' >"$tmp/linux/Catalogue.JSON"
cp -a "$tmp/linux" "$tmp/windows"
options=(--json catalogue.json --zip --utf8 u8)

status=0
(cd "$tmp/linux" && "$linux" "${options[@]}" >"$tmp/linux.out" 2>"$tmp/linux.err") || status=$?
if [ "$status" != 0 ]; then
  echo "the Linux build stopped with status $status:"
  cat "$tmp/linux.out" "$tmp/linux.err"
  exit 1
fi
(cd "$tmp/windows" && WINEPREFIX=$prefix WINEDEBUG=-all wine "$exe" "${options[@]}" \
  >"$tmp/windows.out" 2>"$tmp/windows.err") || status=$?
if [ "$status" != 0 ]; then
  echo "the Windows build stopped with status $status:"
  cat "$tmp/windows.out" "$tmp/windows.err"
  exit 1
fi

# The same names on both hosts, every one spelled alike.
names() { (cd "$1" && find . -path ./FILES -prune -o -print | LC_ALL=C sort); }
if ! diff <(names "$tmp/linux") <(names "$tmp/windows") >"$tmp/names.diff"; then
  echo "the hosts leave other names (Linux <, Windows >):"
  cat "$tmp/names.diff"
  exit 1
fi
for kept in LISTS/AllFiles.txt LISTS/dirlist.Txt LISTS/AllFiles.Zip u8/Summary.txt \
  Catalogue.JSON; do
  if [ ! -f "$tmp/linux/$kept" ] || grep -q "last night" "$tmp/linux/$kept"; then
    echo "$kept was not replaced under its own spelling"
    exit 1
  fi
done

failed=0
for list in LISTS/AllFiles.txt LISTS/NEWFILES.TXT LISTS/SUMMARY.TXT LISTS/dirlist.Txt \
  u8/ALLFILES.TXT u8/NEWFILES.TXT u8/Summary.txt u8/DIRLIST.TXT; do
  if ! cmp -s "$tmp/linux/$list" "$tmp/windows/$list"; then
    echo "$list differs (Linux, then Windows):"
    diff -a "$tmp/linux/$list" "$tmp/windows/$list" | iconv -f CP437 -t UTF-8 || true
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
# Only the name without a CP437 form is lost, on either host.
lost=$(grep -c "Lost in Space" "$tmp/linux/LISTS/AllFiles.txt" || true)
if [ "$lost" != 1 ]; then
  echo "the Linux build lists $lost lost files, not 1:"
  iconv -f CP437 -t UTF-8 "$tmp/linux/LISTS/AllFiles.txt"
  exit 1
fi
echo "the lists are the same on both hosts, under the same names"
