# Sourced by the golden scripts: check CASE FRAME... compares CASE's frames in $work with
# the goldens in $goldens byte for byte and sets fail=1 on a difference; with
# update=--update the goldens are replaced by the new frames instead.
check() {
  local name=$1; shift
  for frame in "$@"; do
    local got="$work/$name/frame-$frame.png" want="$goldens/$name-$frame.png"
    if [ "$update" = --update ]; then
      cp "$got" "$want"
    elif ! cmp -s "$got" "$want"; then
      echo "$name: frame $frame differs from $want"
      fail=1
    fi
  done
}
