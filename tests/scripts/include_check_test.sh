#!/usr/bin/env bash
# The include check on a copy of the tree: clean it passes; each planted include
# against the direction (or a file outside every library) makes it fail and name
# the line. Usage: include_check_test.sh <layers.txt> <source root>
set -uo pipefail
layers="$1"; source_root="$2"
check="$source_root/scripts/check-includes.py"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fresh_copy() {
  rm -rf "$tmp/tree"; mkdir -p "$tmp/tree"
  cp -r "$source_root/src" "$source_root/include" "$source_root/dep" "$tmp/tree/"
}

failed=0
fresh_copy
if ! out="$(python3 "$check" "$layers" "$tmp/tree")"; then
  echo "the clean tree is refused:"; echo "$out"; failed=1
fi

# file to plant into | line to add | text the refusal must contain
cases=(
  'src/qax-server/core/Client.cpp|#include "qax-server/account/AccountService.h"|includes "qax-server/account/AccountService.h" of qaxserver_account'
  'include/qax-server/core/Client.h|#include "qax-server/character/Character.h"|of qaxserver_character'
  'src/qax-server/inventory/ItemFactory.cpp|#include <qax-server/player/Player.h>|of qaxserver_player'
  'src/qax-common/marshal/QAXMarshal.cpp|#include "common/../qax-server/core/Client.h"|a path with ".."'
  'src/qax-server/account/AccountDB.cpp|#include "ObjCacheDB.h"|not a public header'
  'src/common/log/LogNew.cpp|#include "qax-common/python/PyRep.h"|of qaxcommon'
  'src/qax-server/newarea/Thing.cpp||belongs to no library'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line expect <<<"$c"
  fresh_copy
  mkdir -p "$(dirname "$tmp/tree/$file")"
  printf '%s\n' "$line" >>"$tmp/tree/$file"
  if out="$(python3 "$check" "$layers" "$tmp/tree")"; then
    echo "not refused: '$line' in $file"; failed=1
  elif ! grep -qF "$expect" <<<"$out"; then
    echo "refused without '$expect' for '$line' in $file:"; echo "$out"; failed=1
  fi
done
exit $failed
