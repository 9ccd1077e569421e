#!/usr/bin/env bash
# Creates the task database on a Firebird server and installs the whole schema in it.
#   scripts/create-server-db.sh [HOST] [PATH-ON-SERVER]
# Defaults: 127.0.0.1 and /var/lib/firebird/3.0/data/RUZU.FDB. The SYSDBA credentials come from
# ISC_USER / ISC_PASSWORD, else from /etc/firebird/3.0/SYSDBA.password (readable by root).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-127.0.0.1}
path=${2:-/var/lib/firebird/3.0/data/RUZU.FDB}

if [ -z "${ISC_PASSWORD:-}" ] && [ -r /etc/firebird/3.0/SYSDBA.password ]; then
    # shellcheck disable=SC1091
    . /etc/firebird/3.0/SYSDBA.password
fi
user=${ISC_USER:-SYSDBA}
if [ -z "${ISC_PASSWORD:-}" ]; then
    echo "Set ISC_PASSWORD to the server's SYSDBA password." >&2
    exit 2
fi
quote() { printf "'%s'" "${1//\'/\'\'}"; }

# The password goes through standard input, never onto a command line.
{
    echo "CREATE DATABASE $(quote "$host:$path") USER $(quote "$user") PASSWORD $(quote "$ISC_PASSWORD") PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;"
    cat "$here/db/schema.sql"
} | isql-fb -q -bail -ch UTF8
echo "Created $host:$path. In setup.ini, group [Main]: HOST=$host, DatabaseName=$path, UserName=$user and the password."
