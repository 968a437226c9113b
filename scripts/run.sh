#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private MariaDB
# (creating the game database from schema and seed only the first time; later
# runs keep it), installs the server into dist/ with a default configuration,
# and runs it in the foreground (Ctrl-C stops it).
set -euo pipefail
. "$(dirname "$0")/common.sh"

"$QAX_ROOT/scripts/install-deps.sh"
"$QAX_ROOT/scripts/build.sh" release
"$QAX_ROOT/scripts/db.sh" setup

DIST="$QAX_ROOT/dist"
say "installing into $DIST"
cmake --install "$QAX_ROOT/build" >/dev/null
mkdir -p "$DIST/etc" "$DIST/log" "$DIST/images"

CONFIG="$DIST/etc/qax-server.xml"
if [ ! -e "$CONFIG" ]; then
  say "writing $CONFIG"
  cat >"$CONFIG" <<XML
<qax-server>
  <account>
    <loginAddressFreeFailures>50</loginAddressFreeFailures>
    <maxCharacters>3</maxCharacters>
  </account>
  <character>
    <maxBookmarks>1000</maxBookmarks>
    <maxChannels>20</maxChannels>
    <maxMailRecipients>50</maxMailRecipients>
    <mailsPerMinute>10</mailsPerMinute>
    <chatLinesPerMinute>60</chatLinesPerMinute>
  </character>
  <database>
    <host>127.0.0.1</host>
    <port>$QAX_DB_PORT</port>
    <username>$QAX_DB_USER</username>
    <password>$QAX_DB_PASS</password>
    <db>$QAX_DB_NAME</db>
  </database>
  <files>
    <log>../log/qax-server.log</log>
    <logSettings>../etc/log.ini</logSettings>
    <imageDir>../images/</imageDir>
  </files>
  <net>
    <port>26001</port>
    <imageServer>localhost</imageServer>
    <handshakeShare>25</handshakeShare>
    <maxCallListLength>1000</maxCallListLength>
  </net>
</qax-server>
XML
fi

say "starting the server (game port and image server from $CONFIG); Ctrl-C stops it"
say "MariaDB keeps running on 127.0.0.1:$QAX_DB_PORT; stop it with scripts/db.sh stop"
cd "$DIST/bin"
exec ./qax-server
