#!/bin/sh
# make_patch_data.sh KVX_PATCH LIBRARY SERVER OUT: the patch from the library to the server,
# or no file when one of them is too large for a patch.
set -u
rm -f "$4"
"$1" make "$2" "$3" "$4"
status=$?
if [ "$status" -eq 2 ]; then
  echo "kvxed.dat: the library or server is too large for a patch; none written" >&2
  exit 0
fi
exit "$status"
