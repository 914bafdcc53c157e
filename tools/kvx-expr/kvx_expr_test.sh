#!/bin/sh
# kvx_expr_test.sh KVX_EXPR SAMPLE: the command line against the sample object.
set -eu
expr=$1 sample=$2
tab=$(printf '\t')
got=$("$expr" "$sample" '2*(3+4)' '(2' '2*' '' 'triangle.Speed*2' '@501' '@502' '@999' 'Ghost.x')
want="expr${tab}8${tab}14.000000
expr${tab}error${tab}1
expr${tab}8${tab}0.000000
expr${tab}none
expr${tab}8${tab}4.000000
binding${tab}8${tab}5.000000
binding${tab}none
binding${tab}missing
expr${tab}error${tab}4"
if [ "$got" != "$want" ]; then
  echo "kvx-expr printed:"; echo "$got"; echo "wanted:"; echo "$want"; exit 1
fi
if "$expr" /nonexistent '1' 2>/dev/null; then echo "a missing file succeeded"; exit 1; fi
if "$expr" 2>/dev/null; then echo "no arguments succeeded"; exit 1; fi
echo ok
