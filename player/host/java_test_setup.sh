# Sourced by the shell tests that run a real Java virtual machine. Given test_name, it
# finds a JDK's libjvm.so (JAVA_HOME, then Debian's default) into jvm, or says the test is
# skipped and exits 0; then makes a scratch folder work (removed on exit) that also holds
# the player's settings, and fail, which prints its message and what the program wrote.
# refused_here OBJECT: where this machine can make no sandbox for an engine server
# ($KVX_SANDBOX_CHECK says so), page Java must be refused: it opens OBJECT (given host and
# library), checks that the object plays with the refusal in the page's status and no
# message of its Java, and ends the test; elsewhere it does nothing.
jvm=
for home in "${JAVA_HOME:-}" /usr/lib/jvm/default-java; do
  if [ -n "$home" ] && [ -f "$home/lib/server/libjvm.so" ]; then
    jvm=$home/lib/server/libjvm.so
    break
  fi
done
if [ -z "$jvm" ]; then
  echo "$test_name: skipped, no Java virtual machine found"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail() {
  echo "FAIL: $*"
  cat "$work/out" "$work/err" 2>/dev/null
  exit 1
}
refused_here() {
  [ -n "${KVX_SANDBOX_CHECK:-}" ] || return 0
  lacks=$("$KVX_SANDBOX_CHECK") && return 0
  printf 'wait-loaded 120000\npause 500\n' >"$work/refused.script"
  PLENAR_JVM=$jvm "$host" --headless --library "$library" --timeout 300 \
    --script "$work/refused.script" "$1" >"$work/out" 2>"$work/err" || fail "refused: exit $?"
  grep -q '^status plenar "Korvex Java refused: this system cannot confine it (' "$work/out" ||
    fail "page Java was not refused where no sandbox can be made ($lacks)"
  grep -q '^event plenar OnLoadFinished$' "$work/out" || fail "the object did not play"
  ! grep -q 'OnSendMessage' "$work/out" || fail "page Java ran where no sandbox can be made"
  echo "$test_name: ok (no sandbox here, $lacks: page Java refused)"
  exit 0
}
