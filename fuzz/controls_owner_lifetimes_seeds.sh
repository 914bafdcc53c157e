#!/bin/sh
# Writes the seeds of controls_owner_lifetimes_fuzzer: step scripts (one byte a step, see
# the target) in which a handler frees an owner in the middle of its work.
#   controls_owner_lifetimes_seeds.sh FOLDER
set -eu
folder=$1
seed() {
  printf "$2" > "$folder/$1"
}
# Make (three owner bytes: 1 the form, 0 no one), then the steps.
# A tick whose handler frees the form that owns the pool, then the pool itself.
seed tick_frees_pool_owner '\000\001\001\001\002\003\000\002\000\001\001\001'
seed tick_frees_pool '\000\000\000\000\002\004\000\002\001\001\001\001'
# The list tells its users of a change; the link's handler frees the list, or its owner,
# while the alpha overlay and the speed button use it.
seed change_frees_list '\000\001\001\001\012\007\005\011\013\001\002\003\014'
seed change_frees_list_owner '\000\001\001\001\012\007\003\011\014\013\000\001\002'
seed change_frees_unowned_list '\000\000\000\000\012\017\005\011\015\013\001\001\001\014'
# The controller goes while both panels are registered: from a tick, from the list's
# change, and with its owner.
seed tick_frees_controller '\000\001\001\001\012\010\000\002\006\000\001\014\007\001'
seed change_frees_controller '\000\000\000\000\012\017\006\011\014\003\000\014'
seed controller_owner_goes '\000\001\001\000\012\010\000\003\014\000\001\001\001\012\010\000\006\014'
# The list's own change handler frees the list in the middle of telling its links.
seed change_round_frees_list '\000\001\001\001\012\377\377\012\006\021\314\045\000\040\140\000\000\001'
