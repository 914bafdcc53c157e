#!/bin/sh
# plenar_regsvr_test.sh PLENAR_REGSVR PLENAR_SETTINGS LIBPLENAR KVX_PATCH: registers a copy
# of the library in a private settings store, dumped before and after, and checks that the
# engine server is rebuilt from the patch beside it, kept by --install and --uninstall and
# removed by --unregister.
set -eu
regsvr=$1
settings=$2
library=$3
patch_tool=$4
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
fail() { echo "FAIL: $1"; exit 1; }
copy="$XDG_CONFIG_HOME/lib/libplenar.so"
mkdir -p "$(dirname "$copy")"
cp "$library" "$copy"
# A patch describes files below 16 MiB: debugging sections are no part of what ships. A library
# still too large (sanitizer builds) ships no patch, and registration then builds no server.
size() { wc -c <"$1" | tr -d ' '; }
stripped=0
if [ "$(size "$copy")" -ge 16777216 ]; then
  objcopy --strip-debug "$copy" && stripped=1
fi
patchable=1
[ "$(size "$copy")" -lt 16777216 ] || patchable=0
control='HKCR\CLSID\{EB4C1A34-9488-42EC-8ED4-A74F221762D1}'

# The server the patch makes: the build's own when it ships one, else another program.
build_dir=$(dirname "$library")
if [ "$stripped" = 0 ] && [ -f "$build_dir/kvxed.dat" ] && [ -f "$build_dir/kvxe" ]; then
  cp "$build_dir/kvxed.dat" "$(dirname "$copy")/kvxed.dat"
  server_image="$build_dir/kvxe"
elif [ "$patchable" = 1 ]; then
  server_image=$settings
  "$patch_tool" make "$copy" "$server_image" "$(dirname "$copy")/kvxed.dat" >/dev/null
fi
server="$(dirname "$copy")/kvxe"

if "$settings" dump "$control" >/dev/null 2>&1; then fail "registered before registration"; fi
"$settings" set 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' ForceOoPEngine dword 1

[ "$("$regsvr" "$copy")" = "HRESULT 0x00000000" ] || fail "register"
dump=$("$settings" dump "$control")
for want in "InprocServer32	ThreadingModel	sz	Apartment" "InprocServer32		sz	$copy" \
            "ProgID		sz	Dravnik.Korvex.1.1" "MiscStatus\\1		sz	131456"; do
  printf '%s\n' "$dump" | grep -qF "$want" || fail "dump lacks $want"
done
"$settings" dump 'HKCR\Plenar.KorvexVersion' | grep -qF '{EB520CAD-24B5-40E1-AA48-2482EF2540E4}' ||
  fail "version ProgID"
[ "$("$settings" get 'HKLM\SOFTWARE\Dravnik\Korvex\ActiveX' Version)" = "5.3.0.228" ] || fail "version value"
if "$settings" get 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' ForceOoPEngine >/dev/null 2>&1; then
  fail "settings survived registration"
fi
if [ "$patchable" = 1 ]; then
  cmp "$server" "$server_image" || fail "server not rebuilt"
  [ -x "$server" ] || fail "server not executable"
else
  [ ! -e "$server" ] || fail "server built without a patch"
fi

# --install and --uninstall leave the server as it is.
printf 'kept' >"$server"
[ "$("$regsvr" --install "$copy")" = "HRESULT 0x00000000" ] || fail "install"
"$settings" dump "$control" >/dev/null || fail "install registered nothing"
[ "$(cat "$server")" = kept ] || fail "install touched the server"
[ "$("$regsvr" --uninstall "$copy")" = "HRESULT 0x00000000" ] || fail "uninstall"
if "$settings" dump "$control" >/dev/null 2>&1; then fail "uninstall left the keys"; fi
[ "$(cat "$server")" = kept ] || fail "uninstall touched the server"

# --unregister removes the keys and the server.
"$regsvr" "$copy" >/dev/null
[ "$patchable" = 0 ] || cmp "$server" "$server_image" || fail "server not rebuilt the second time"
[ "$("$regsvr" --unregister "$copy")" = "HRESULT 0x00000000" ] || fail "unregister"
if "$settings" dump "$control" >/dev/null 2>&1; then fail "unregister left the keys"; fi
if "$settings" dump 'HKLM\SOFTWARE\Dravnik' >/dev/null 2>&1; then fail "maker's key left"; fi
[ ! -e "$server" ] || fail "unregister left the server"

# Exit codes: bad arguments 1, no library or no export 2.
status() { set +e; "$@" >/dev/null 2>&1; echo $?; set -e; }
# --help: the usage on standard output only, exit 0; an unknown option: on standard error
# only, exit 1.
"$regsvr" --help >"$XDG_CONFIG_HOME/out.txt" 2>"$XDG_CONFIG_HOME/err.txt" || fail "--help status"
grep -q '^usage: plenar-regsvr' "$XDG_CONFIG_HOME/out.txt" || fail "--help output"
[ ! -s "$XDG_CONFIG_HOME/err.txt" ] || fail "--help wrote to standard error"
for unknown in --frob -x; do
  if "$regsvr" "$unknown" >"$XDG_CONFIG_HOME/out.txt" 2>"$XDG_CONFIG_HOME/err.txt"; then
    fail "$unknown accepted"
  fi
  grep -q '^usage: plenar-regsvr' "$XDG_CONFIG_HOME/err.txt" || fail "$unknown usage"
  [ ! -s "$XDG_CONFIG_HOME/out.txt" ] || fail "$unknown wrote to standard output"
done
[ "$(status "$regsvr")" = 1 ] || fail "no arguments"
[ "$(status "$regsvr" --frob "$copy")" = 1 ] || fail "unknown option"
[ "$(status "$regsvr" "$XDG_CONFIG_HOME/missing.so")" = 2 ] || fail "missing library"
printf 'not a library' >"$XDG_CONFIG_HOME/bad.so"
[ "$(status "$regsvr" "$XDG_CONFIG_HOME/bad.so")" = 2 ] || fail "bad library"
libm=$(ldd "$regsvr" | awk '/libm\.so/ {print $3}')
if [ -n "$libm" ]; then
  [ "$(status "$regsvr" --install "$libm")" = 2 ] || fail "missing export"
fi
echo ok
