#!/usr/bin/env bash
# Makes a copy task over a small sample tree, backs it up with `rendal --run`, changes the tree, and saves pictures
# of the task's preview, check and restore under Xvfb into docs/.
#   tools/dialog-screenshots.sh [OUT_FOLDER]   (default: docs/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs}
bash "$here/scripts/build.sh" >/dev/null
cmake --build "$here/build" --target rendal rendal_dialog_screenshots -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
data=$work/Rendal
mkdir -p "$data"
cp -a "$here/build/app_data/." "$data/"
src=$work/Документы
dst=$work/backup
mkdir -p "$src/Отчёты" "$src/Фото" "$dst"
for name in январь февраль март апрель; do
    printf 'отчёт за %s\n' "$name" >"$src/Отчёты/$name.odt"
done
head -c 300000 /dev/urandom >"$src/Фото/море.jpg"
head -c 120000 /dev/urandom >"$src/Фото/горы.jpg"
printf 'план\n' >"$src/план.txt"

{
    echo "CREATE DATABASE '$data/RUZU.FDB' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;"
    cat "$here/db/schema.sql"
    cat <<SQL
SELECT NEW_ID FROM INSERT_NEW_RECORD('Документы в архив', '$src', '$dst', 0, '', 1, 0, 0, 0, '', 0, 0, 0, '', 0, 0, '', '', '', 0, '', '', '', 1, 0, 1);
COMMIT;
SQL
} | FIREBIRD_LOCK=$work/lock isql-fb -q -ch UTF8 >/dev/null

export XDG_DATA_HOME=$work XDG_RUNTIME_DIR=$work
"$here/build/src/rendal" --run 1 >/dev/null 2>&1 || true
# What the next run would do: a changed report, a new one, a photo gone and a file the backup alone holds.
printf 'отчёт за март, исправленный\n' >"$src/Отчёты/март.odt"
touch -d '+1 hour' "$src/Отчёты/март.odt"
printf 'отчёт за май\n' >"$src/Отчёты/май.odt"
rm "$src/Фото/горы.jpg"
printf 'старое\n' >"$dst/старый список.txt"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
mkdir -p "$out"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$here/build/tools/screenshot/rendal_dialog_screenshots" 1 "$out"
echo "saved $out/preview.png, verify.png, restore.png"
