#!/usr/bin/env bash
# no_upward_calls.sh MODULES: the code of each module calls nothing of a
# module that its row in cmake/Layering.cmake does not allow, whatever the
# link lines say. MODULES has a line per static module library:
#   NAME ARCHIVE ALLOWED,MODULES,...
# A symbol that a module's archive needs and does not define itself must not
# be one that a forbidden module's archive defines (strong symbols only:
# inline functions and templates are defined weakly wherever they are used).
set -euo pipefail
list=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A archive allowed
names=()
while read -r name file may; do
  [[ -n $name ]] || continue
  names+=("$name")
  archive[$name]=$file
  allowed[$name]=",$may,"
  nm -P -g --defined-only "$file" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ {print $1}' | sort -u >"$work/$name.defined"
  nm -P -u "$file" 2>/dev/null | awk '{print $1}' | sort -u | comm -23 - "$work/$name.defined" >"$work/$name.needed"
done <"$list"
((${#names[@]} > 3)) || { echo "too few modules listed in $list"; exit 1; }

failed=0
for name in "${names[@]}"; do
  for other in "${names[@]}"; do
    [[ $other != "$name" && ${allowed[$name]} != *",$other,"* ]] || continue
    calls=$(comm -12 "$work/$name.needed" "$work/$other.defined")
    if [[ -n $calls ]]; then
      echo "$name uses $other, which its row does not allow:"
      echo "$calls" | c++filt | sed 's/^/  /'
      failed=1
    fi
  done
done
exit "$failed"
