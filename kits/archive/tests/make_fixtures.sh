#!/usr/bin/env bash
# Makes the archives the archive tests read, with the native 7zz, so the
# layer is checked against archives it did not write itself.
# Usage: make_fixtures.sh <output folder>
set -euo pipefail
command -v 7zz >/dev/null || { echo "missing '7zz' (Debian package 7zip): run scripts/bootstrap-deps.sh" >&2; exit 1; }
export LC_ALL=C.UTF-8
OUT=$1
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$OUT"

# A tree with nested and empty folders, empty files, a non-ASCII name,
# incompressible and compressible contents.
mkdir -p tree/a/b/c tree/empty_dir "tree/données"
printf 'deep\n' > tree/a/b/c/deep.txt
: > tree/empty.bin
: > tree/a/b/also_empty
printf 'bonjour\n' > "tree/données/日本語 ファイル.txt"
head -c 300000 /dev/urandom > tree/a/random.bin
seq 1 400000 > tree/numbers.txt
touch -d '2021-03-04 05:06:07.1234567' tree/a/b/c/deep.txt
(cd tree && 7zz a -t7z ../good.7z -- * >/dev/null)

# Several megabytes in several blocks, for progress and cancellation.
mkdir big
for i in 1 2 3 4; do head -c 4000000 /dev/urandom > "big/part$i.bin"; done
(cd big && 7zz a -t7z -ms=off ../big.7z -- * >/dev/null)

printf 'this is not an archive\n' > not_archive.7z
size=$(stat -c %s good.7z)
head -c $((size / 2)) good.7z > truncated.7z
# Damage the packed data (headers sit at the end; the data starts at 32).
cp good.7z corrupt.7z
printf '\xff\x00\xff\x00\xff\x00\xff\x00' | dd of=corrupt.7z bs=1 seek=4000 conv=notrunc status=none

# Two entries whose names differ only in case: one file on Windows, which
# holds the last one's bytes (the first is large, so its writing takes time).
mkdir dup_source
head -c 6000000 /dev/urandom > dup_source/Same.bin
printf 'the other one\n' > dup_source/same.bin
(cd dup_source && 7zz a -t7z ../dup.7z Same.bin same.bin >/dev/null)
last=$(7zz l -slt dup.7z | sed -n 's/^Path = //p' | tail -n 1)
cp "dup_source/$last" dup_expected.bin

# Entries that would land outside the target folder, each stored next to a
# harmless one; 7zz keeps the names as given with -spf.
mkdir -p unsafe/inner "unsafe/C:"
cd unsafe/inner
printf 'ok\n' > safe.txt
printf 'up\n' > ../up.txt
printf 'drive\n' > "../C:/x.txt"
printf 'drive relative\n' > "C:y.txt"
7zz a -spf ../../climb.7z safe.txt ../up.txt >/dev/null
7zz a -spf ../../climb_nested.7z safe.txt "../inner/../../unsafe/up.txt" >/dev/null
7zz a -spf ../../absolute.7z safe.txt "$OUT/unsafe/up.txt" >/dev/null
7zz a ../../drive_relative.7z safe.txt "C:y.txt" >/dev/null
cd ..
7zz a -spf ../drive.7z inner/safe.txt "C:/x.txt" >/dev/null
