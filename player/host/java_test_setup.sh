# Sourced by the shell tests that run a real Java virtual machine. Given test_name, it
# finds a JDK's libjvm.so (JAVA_HOME, then Debian's default) into jvm, or says the test is
# skipped and exits 0; then makes a scratch folder work (removed on exit) that also holds
# the player's settings, and fail, which prints its message and what the program wrote.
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
