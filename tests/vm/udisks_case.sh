#!/usr/bin/env bash
# udisks_case.sh CASE GUEST DEMO_FLOPPY OUT
#
# One udisks2 case: boots the machine of udisks_guest.sh (GUEST: Debian's
# kernel and a Debian root) under qemu, where the plain user
# ann runs "setup.exe --write A: --yes" on a drive that only root and group
# disk may open, and checks the disk afterwards. DEMO_FLOPPY is the image
# packed into setup.exe. The guest's console is OUT/console.log.
#
# Cases:
#   udisks-floppy-granted  fd0, a polkit rule grants ann udisks2's
#                          open-device: the disk is written, by ann
#   udisks-usb-granted     no floppy drive; a removable USB disk of
#                          1,474,560 bytes, the same rule: written
#   udisks-floppy-denied   fd0, the rule denies: "Unable to open drive." with
#                          "permission was not given", nothing written
#   udisks-text-agent      fd0, the rule wants ann's own password, and
#                          setup.exe runs on a terminal (ttyS1): polkit's text
#                          agent asks there, this script answers, and the
#                          disk is written (the exchange is in OUT/tty.log)
#   udisks-wizard-text-agent  the same through the terminal wizard: it lends
#                          the terminal to the agent and takes it back
#
# Exit status: 0 passed, 1 failed.
set -euo pipefail
case=$1 guest=$(readlink -f "$2") demo=$(readlink -f "$3") out=$4

command -v qemu-system-x86_64 >/dev/null || { echo "udisks_case: qemu is missing (scripts/packages/vm.txt)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

rule=grant disk=$out/fd0.img tty=0
qemu=(qemu-system-x86_64 -M pc -accel tcg -m 1024 -nodefaults -display none -no-reboot
      -kernel "$guest/vmlinuz" -initrd "$guest/initramfs.cpio.gz" -serial "file:$out/console.log")
disks=0
head -c 1474560 /dev/zero >"$out/disk.before"
case $case in
  udisks-floppy-granted | udisks-floppy-denied | udisks-text-agent | udisks-wizard-text-agent)
    cp "$out/disk.before" "$disk"
    qemu+=(-drive "if=floppy,index=0,format=raw,file=$disk")
    [[ $case == *denied ]] && rule=deny
    if [[ $case == *text-agent ]]; then
      rule=self tty=1
      [[ $case == *wizard* ]] && tty=wizard
      qemu+=(-serial "unix:$out/tty.sock,server=on,wait=off")
    fi ;;
  udisks-usb-granted)
    disk=$out/usb-floppy.img
    cp "$out/disk.before" "$disk"
    disks=1
    qemu+=(-device qemu-xhci,id=xhci -drive "if=none,id=usb1,format=raw,file=$disk"
           -device usb-storage,bus=xhci.0,drive=usb1,removable=on) ;;
  *) echo "udisks_case: unknown case $case" >&2; exit 1 ;;
esac
qemu+=(-append "console=ttyS0 panic=-1 quiet vmrule=$rule vmtty=$tty vmdisks=$disks")

# The user at the terminal: answers the text agent's password question once;
# in the wizard, goes to the drive page, starts the job (Alt+N twice) and
# finishes (Enter) once the job is done.
answer_agent() {
  python3 - "$out/tty.sock" "$out/tty.log" "$tty" <<'EOP'
import socket, sys, time
path, log, mode = sys.argv[1:4]
steps = [(b"Password:", b"floppy-secret\r")]
if mode == "wizard":
    steps = [(b"Welcome to the Tarnwell Setup", b"\x1bn"), (b"Please select the floppy drive", b"\x1bn")] + steps
    steps.append((b"Setup is complete.", b"\r"))
for _ in range(600):
    try:
        line = socket.socket(socket.AF_UNIX)
        line.connect(path)
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no terminal line")
seen = b""
with open(log, "wb") as out:
    while True:
        data = line.recv(4096)
        if not data:
            break
        out.write(data)
        out.flush()
        seen += data
        if steps and steps[0][0] in seen:
            time.sleep(1)  # the screen is drawn in full; the agent turns echo off after its question
            line.sendall(steps.pop(0)[1])
            seen = b""
EOP
}

timeout 600 "${qemu[@]}" &
qemu_pid=$!
[[ $tty != 0 ]] && answer_agent &
wait "$qemu_pid" || { echo "FAIL ($case): qemu ended with status $?" >&2; tail -n 40 "$out/console.log" >&2; exit 1; }
wait

failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL ($case): $what" >&2
    failures=$((failures + 1))
  fi
}
said() { grep -qF -- "$1" "$out/console.log"; }

check "the drive is root's and group disk's only" grep -qE '^vm: brw-rw---- 1 root disk ' "$out/console.log"
check "ann is in no disk group" bash -c "grep '^vm: ann: ' '$out/console.log' | grep -qv disk"
case $rule in
  self)
    check "the rule was asked for ann" said "floppy rule: org.freedesktop.udisks2.open-device for ann: AUTH_SELF"
    check "the text agent asked on the terminal" grep -qF "Password:" "$out/tty.log"
    check "setup.exe succeeded" said "vm: setup.exe ended with status 0"
    check "the disk holds the image" cmp -s "$demo" "$disk" ;;
  grant)
    check "the rule was asked for ann" said "floppy rule: org.freedesktop.udisks2.open-device for ann: YES"
    check "setup.exe succeeded" said "vm: setup.exe ended with status 0"
    check "the disk holds the image" cmp -s "$demo" "$disk" ;;
  deny)
    check "the rule was asked for ann" said "floppy rule: org.freedesktop.udisks2.open-device for ann: NO"
    check "the refusal names its cause" said "Permission was not given."
    check "setup.exe failed" said "vm: setup.exe ended with status 1"
    check "nothing was written" cmp -s "$out/disk.before" "$disk" ;;
esac
if ((failures)); then
  echo "---- guest console (last lines) ----" >&2
  tail -n 40 "$out/console.log" >&2
  exit 1
fi
echo "udisks_case: $case passed"
