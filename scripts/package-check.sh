#!/usr/bin/env bash
# Builds the Debian package, checks the dependencies it declares and the user service it carries, installs it with
# apt and starts the installed program once, headless, in a scratch home: it must create its data folder and
# database, and end on request; its command line then lists the tasks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/package.sh"
deb=$(ls "$here"/build-deb/rendal_*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for p in libqt5core5a libqt5widgets5 libqt5script5 libqt5sql5 libqt5sql5-ibase libfbclient2 \
    firebird3.0-server-core firebird3.0-utils; do
    if ! grep -Eq "(^|, )$p( |,|$)" <<<"$depends"; then
        echo "the package does not depend on $p"
        exit 1
    fi
done

# The user service comes with the package, in the user unit folder, and runs the installed program.
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/rendal.service 2>/dev/null || true)
if ! grep -q '^ExecStart=/usr/bin/rendal --service$' <<<"$unit"; then
    echo "the package lacks /usr/lib/systemd/user/rendal.service running /usr/bin/rendal --service"
    exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"

scratch=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
chmod 700 "$scratch"
cd "$scratch"
# Starts the installed program, waits for the file $1 of its data folder, then asks it to end.
run_until() {
    HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" \
        QT_QPA_PLATFORM=offscreen /usr/bin/rendal >"$scratch/out.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
        [ -f "$scratch/data/Rendal/$1" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -f "$scratch/data/Rendal/$1" ]; then
        echo "the installed program did not make $1 in its data folder"
        cat "$scratch/out.log"
        exit 1
    fi
    sleep 1
    kill -TERM "$pid"
    local code=0
    wait "$pid" || code=$?
    pid=
    if [ "$code" -ne 0 ]; then
        echo "the installed program ended with $code"
        cat "$scratch/out.log"
        exit 1
    fi
}
# The first start fills the new data folder from the installation copy under /usr/share/rendal and asks for a
# restart; the second one creates the embedded database.
run_until gbak
run_until RUZU.FDB
# Without a window: the installed program lists the tasks of the database it made.
if ! HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" \
    /usr/bin/rendal --list >"$scratch/out.log" 2>&1; then
    echo "the installed program's rendal --list failed"
    cat "$scratch/out.log"
    exit 1
fi
[ "$(/usr/bin/rendal --version)" = "Rendal 1.0" ] || { echo "rendal --version does not say Rendal 1.0"; exit 1; }
echo "The installed package starts and creates its data folder: $(ls "$scratch/data/Rendal" | tr '\n' ' ')"
