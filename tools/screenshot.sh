#!/usr/bin/env bash
# Starts Rendal under Xvfb on a sample database of a few tasks and saves a screenshot.
#   tools/screenshot.sh [OUT.png]      (default: docs/screenshot.png)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/screenshot.png}
bash "$here/scripts/build.sh" >/dev/null
cmake --build "$here/build" --target rendal_screenshot -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
data=$work/Rendal
mkdir -p "$data"
cp -a "$here/build/app_data/." "$data/"

# The sample database, made with isql from the project's schema.
{
    echo "CREATE DATABASE '$data/RUZU.FDB' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;"
    cat "$here/db/schema.sql"
    cat <<'SQL'
SELECT NEW_ID FROM INSERT_NEW_RECORD('Документы в архив', '/home/user/Документы', '/mnt/backup', 1, 'dd.MM.yyyy', 0, 0, 0, 0, '', 0, 0, 0, '', 0, 0, '', '', '', 0, '', '', '', 1, 0, 1);
SELECT NEW_ID FROM INSERT_NEW_RECORD('Фотографии', '/home/user/Фото', '/mnt/backup/photo', 0, '', 0, 1, 0, 0, '', 0, 0, 0, '', 0, 0, '', '', '', 0, '', '', '', 0, 0, 1);
SELECT NEW_ID FROM INSERT_NEW_RECORD('Почта', '/home/user/.thunderbird', '/mnt/backup/mail', 0, '', 0, 0, 1, 0, '', 0, 0, 0, '', 0, 0, '', '', '', 0, '', '', '', 0, 0, 1);
SELECT NEW_ID FROM INSERT_NEW_SCRIPT('Очистка старых копий', 'engine.output("ok");', 2);
SELECT NEW_ID FROM INSERT_NEW_RECORD('Проекты (выключено)', '/home/user/src', '/mnt/backup/src', 0, '', 0, 0, 0, 0, '', 0, 0, 0, '', 0, 0, '', '', '', 0, '', '', '', 0, 0, 1);
COMMIT;
UPDATE TASKS SET ENABLE_SCHEDULER = 1 WHERE NAME <> 'Проекты (выключено)';
UPDATE TASKS SET PERCENT = 100 WHERE ID IN (1, 2);
UPDATE TASKS SET PERCENT = 64 WHERE ID = 3;
COMMIT;
EXECUTE PROCEDURE WRITETASKSTATUS(1, 'ok', 0);
EXECUTE PROCEDURE WRITETASKSTATUS(2, 'ошибка', 2);
COMMIT;
SQL
} | FIREBIRD_LOCK=$work/lock isql-fb -q -ch UTF8 >/dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
cd "$here/build"
DISPLAY=$display XDG_DATA_HOME=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb ./src/rendal >/dev/null 2>&1 &
app=$!
sleep 4
mkdir -p "$(dirname "$out")"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$here/build/tools/screenshot/rendal_screenshot" "$out"
kill -TERM "$app"
wait "$app" || true
echo "saved $out"
