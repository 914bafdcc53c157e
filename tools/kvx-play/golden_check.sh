# Sourced by the golden scripts: check CASE FRAME... compares CASE's frames in $work with
# the goldens in $goldens byte for byte and sets fail=1 on a difference; with
# update=--update the goldens are replaced by the new frames instead. Where $near is set
# (a processor variant, drawn within a tolerance) the frames are gathered under their
# goldens' names in $work/near/TOLERANCE for for_each_cpu to compare: 3 levels a channel
# beyond one step of the display ($step levels, 1 unless the case sets it).
check() {
  local name=$1; shift
  for frame in "$@"; do
    local got="$work/$name/frame-$frame.png" want="$goldens/$name-$frame.png"
    if [ "$update" = --update ]; then
      cp "$got" "$want"
    elif [ -n "${near:-}" ]; then
      local dir="$work/near/$((${step:-1} + 3))"
      mkdir -p "$dir"
      cp "$got" "$dir/$name-$frame.png"
    elif ! cmp -s "$got" "$want"; then
      echo "$name: frame $frame differs from $want"
      fail=1
    fi
  done
}

# The processor variants the goldens are also played through: LIST, or LIST=OTHER for one
# that must draw OTHER's frames byte for byte (AVX2 changes how much is done at once, not
# what is computed). The MMX and SSE span drawers take one factor of each product at 7 bits
# where the plain drawers take 8 (a level or two darker), and their samplers' coordinates
# carry 16 fractional bits where the plain ones carry 6, so a coordinate within 1/64 of a
# texel's edge may take its neighbour; the SSE geometry stage divides by the processor's
# reciprocal estimate, and SSE2 lights in another order of operations (a level here and
# there). So each is held to the plain goldens within the tolerance above, a pixel passing
# when a neighbour of its golden pixel is that close, and at most 0.1% of the pixels
# (the texels that fell the other way) beyond.
cpu_variants=(sse2 sse2,avx2=sse2 mmx sse mmx,sse mmx,sse,sse2 mmx,sse,sse2,avx2=mmx,sse,sse2)

# for_each_cpu CASES PROBE: runs the function CASES with cpu=none (the goldens' own code)
# into $work, then with each variant the processor has into $work/cpu-LIST; PROBE is a file
# played once to learn whether the processor has the variant (kvx-play answers status 3
# when it lacks a feature). The goldens are updated from the plain code only.
for_each_cpu() {
  local cases=$1 probe=$2 base=$work entry same status dir frame
  cpu=none near=
  "$cases"
  if [ "$update" != --update ]; then
    for entry in "${cpu_variants[@]}"; do
      cpu=${entry%=*} same=${entry#*=} near=1 work=$base/cpu-$cpu
      rm -rf "$work"; mkdir -p "$work/probe"
      status=0; "$play" --cpu "$cpu" --out "$work/probe" "$probe" >/dev/null 2>&1 || status=$?
      if [ "$status" = 3 ]; then echo "$cpu: not on this processor, skipped"; continue; fi
      [ "$status" = 0 ] || { echo "$cpu: the probe failed with status $status"; fail=1; continue; }
      "$cases"
      for dir in "$work"/near/*; do
        "$checker" --partial --tolerance "${dir##*/}" --reach 1 --share 0.1 "$dir" "$goldens" >/dev/null ||
          { echo "$cpu: frames beyond the tolerance (${dir##*/})"; fail=1; }
      done
      if [ "$same" != "$entry" ]; then
        for frame in "$work"/near/*/*.png; do
          cmp -s "$frame" "$base/cpu-$same/near/${frame#"$work"/near/}" ||
            { echo "$cpu: ${frame##*/} differs from $same's"; fail=1; }
        done
      fi
    done
  fi
  cpu=none near= work=$base
}
