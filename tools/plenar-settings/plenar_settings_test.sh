#!/bin/sh
# plenar_settings_test.sh PLENAR_SETTINGS: edits and dumps a registry in a scratch folder.
set -eu
tool=$1
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
tab=$(printf '\t')
key='HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer'
fail() { echo "$1"; exit 1; }

"$tool" set "$key" MMX dword 1
"$tool" set "$key" sse dword 4294967295
"$tool" set 'HKCU\Software\Dravnik\Korvex\Common\Navigation' 'invert mouselook' sz 'a\b	c'
"$tool" set 'HKLM\SOFTWARE\Classes\Empty' x dword 0
"$tool" delete 'HKCR\Empty' x
[ "$("$tool" get "$key" mmx)" = 1 ] || fail "get MMX"
[ "$("$tool" get 'hkey_current_user\software\dravnik\korvex\common\navigation' 'Invert Mouselook')" = 'a\\b\tc' ] ||
  fail "get sz"

got=$("$tool" dump)
want="HKCU\\Software\\Dravnik\\Korvex\\ActiveX Object Viewer${tab}MMX${tab}dword${tab}1
HKCU\\Software\\Dravnik\\Korvex\\ActiveX Object Viewer${tab}sse${tab}dword${tab}4294967295
HKCU\\Software\\Dravnik\\Korvex\\Common\\Navigation${tab}invert mouselook${tab}sz${tab}a\\\\b\\tc
HKLM\\SOFTWARE\\Classes\\Empty"
got_values=$(printf '%s\n' "$got" | grep -v -x -e 'HKCU' -e 'HKLM' -e 'HKCU\\Software' \
  -e 'HKCU\\Software\\Dravnik' -e 'HKCU\\Software\\Dravnik\\Korvex' \
  -e 'HKCU\\Software\\Dravnik\\Korvex\\Common' -e 'HKLM\\SOFTWARE' -e 'HKLM\\SOFTWARE\\Classes')
if [ "$got_values" != "$want" ]; then
  echo "dump printed:"; echo "$got"; echo "wanted:"; echo "$want"; exit 1
fi

"$tool" delete 'HKCU\Software\Dravnik\Korvex'
if "$tool" get "$key" MMX 2>/dev/null; then fail "a deleted value was found"; fi
if "$tool" dump 'HKCU\Software\Missing' >/dev/null; then fail "a missing key dumped"; fi
if "$tool" get "$key" 2>/dev/null; then fail "get without a name succeeded"; fi
if "$tool" set "$key" x dword -1 2>/dev/null; then fail "a negative dword was stored"; fi
if "$tool" set "$key" x dword 4294967296 2>/dev/null; then fail "a 33-bit dword was stored"; fi
if "$tool" set 'HKXX\a' x dword 1 2>/dev/null; then fail "an unknown root was taken"; fi
if "$tool" 2>/dev/null; then fail "no arguments succeeded"; fi
echo ok
