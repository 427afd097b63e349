#!/usr/bin/env bash
# layering_check_test.sh SOURCE WORK: the configure's layering check
# (cmake/Layering.cmake) on a project of empty modules. It lets the arrows of
# the real build pass and stops at each wrong one, naming it.
set -euo pipefail
top=$1 work=$2
failed=0

# check NAME EXPECTED [cmake options...]: EXPECTED empty means the configure
# must pass; otherwise it must stop and say EXPECTED.
check() {
  local name=$1 expected=$2 out rc=0
  shift 2
  rm -rf "${work:?}/$name"
  out=$(cmake -S "$top/tests/layering/project" -B "$work/$name" -DTARNWELL_SOURCE="$top" "$@" 2>&1) || rc=$?
  if [[ -z $expected ]]; then
    if ((rc != 0)); then
      echo "FAIL $name: the real build's arrows were refused"; echo "$out"; failed=1
    fi
  elif ((rc == 0)) || [[ $out != *"$expected"* ]]; then
    echo "FAIL $name: expected the configure to stop with \"$expected\""; echo "$out"; failed=1
  fi
}

check allowed ""
check support-links-the-framework "support -> vcl: support may link nothing of ours" -DARROW="support;vcl"
check codec-links-the-archive "codec -> archive: codec may link support" -DARROW="codec;archive"
check platform-links-the-program "win32 -> wizard" -DARROW="win32;wizard"
check framework-links-the-codec "vcl -> codec" -DARROW="vcl;codec"
check archive-links-a-toolkit "archive -> /usr/lib/libfltk.a: only the window framework's modules link a window toolkit" \
  -DARROW="archive;/usr/lib/libfltk.a"
check tool-reaches-the-framework "setuptool -> packer -> vcl_term: setuptool must work without a window" \
  -DARROW="packer;vcl_term"
check module-without-a-row "the module newmodule has no row" -DEXTRA_MODULE=newmodule
exit "$failed"
