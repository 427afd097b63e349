#!/usr/bin/env bash
# vm_case.sh CASE GUEST DEMO_FLOPPY OUT [UFI_DRIVE [FLUX_USBIP]]
#
# One case of the drive tests: boots the virtual machine of GUEST (see
# prepare_guest.sh) under qemu with the drives the case names, drives
# setup.exe through its terminal wizard on the guest's serial line (tmux is
# qemu's terminal: keys in, screen out), lets the guest power off, and checks
# the disks and the floppy controller's commands from qemu's port trace.
# DEMO_FLOPPY is the image packed into setup.exe. Everything of the run stays
# in OUT: the disks, console.log (kernel and guest messages), trace.log,
# commands.txt (one controller command a line), screen.txt; with the
# emulated USB floppy drive (UFI_DRIVE, ufi_drive.c) also ufi.img, its medium,
# and ufi.log, its commands; with the emulated flux adapter (FLUX_USBIP,
# flux_usbip.c) flux.img, its disk as its own plain decoder reads it, flux.log,
# its commands, and flux.stats, its revolutions.
#
# Cases:
#   blank            fd0 all zeros, two 8 MB USB decoys (one removable, one
#                    fixed): written with formatting, every cylinder in order
#   formatted        fd0 with a 1.44 MB FAT file system: written, no format
#   usb              no floppy drive; a removable USB disk of 1,474,560 bytes
#                    and the decoys: found as A: and written
#   write-protected  fd0 read-only: "Unable to open drive.", nothing written
#   empty            a floppy drive without a disk: the same
#   720k             fd0 of 737,280 bytes: refused, nothing written
#   mounted          fd0 mounted (vfat) in the guest: refused, nothing written
#   stop             a stop asked for about halfway: no boot sector
#   verify           script mode on fd0 (a 1.44 MB FAT disk): --write A:
#                    --yes, --verify A: (one read per track: two
#                    revolutions a cylinder), sector 1000 changed, --verify
#                    A: names it (exit 1)
#   usb-verify       the same on a removable USB disk of 1,474,560 bytes
#   usb-loop         S  the USB disk under a loop device whose file system
#                    is mounted: refused ("in use by /dev/loop0"), unchanged
#   usb-flock        S  the USB disk held by another program with flock:
#                    refused ("in use by another program"), unchanged
#   format-signals   fd0 blank, and SIGWINCH sent to the wizard all the
#                    while (each one interrupts the floppy driver's wait in
#                    a track format): formatted and written all the same
#
# The emulated USB floppy drive (no floppy drive; reached through USB/IP),
# "W" through the wizard, "S" in script mode (--write A: --yes):
#   ufi-blank         W  blank disk, decoys: formatted and written
#   ufi-formatted     S  a 1.44 MB FAT disk: written without FORMAT UNIT
#   ufi-cb            S  blank disk on the CB transport: formatted and written
#   ufi-write-protected W  "Unable to open drive.", nothing written
#   ufi-format-error  W  a drive as slow as a real one (a second a track)
#                        whose FORMAT UNIT of cylinder 3 head 1 fails:
#                        "Error formatting.", no boot sector
#   ufi-unit-attention S the disk changes before the first FORMAT UNIT: the
#                        command is sent again and the job succeeds
#   ufi-changed       S  a blank disk, formatted while written, is changed
#                        for a formatted one at cylinder 40: the job fails
#                        ("the disk was changed"), no boot sector on the
#                        first disk, nothing on the second
#   ufi-pulled        W  the drive is pulled out at cylinder 40: an error
#                        with its cause, no boot sector; the wizard goes on
#   ufi-track-buffer  S  a drive with a track buffer and a track whose
#                        writes do not stick: the read-back reaches the
#                        medium, so the job fails
#
# The emulated flux adapter (no floppy drive; a USB CDC-ACM device reached
# through USB/IP, which the guest's cdc_acm driver makes /dev/ttyACM0), its
# disk blank:
#   flux-script       S  a drive 2 % fast whose reads jitter by 100 ns: found by
#                        its USB ids and written; the disk holds the image
#   flux-wizard       W  the drive list names it; written through the wizard
#   flux-pulled       W  the adapter is pulled out at cylinder 40 (its USB
#                        device gone): "Error writing.", no boot sector; the
#                        wizard goes on
#
# Exit status: 0 passed; 77 (skipped) when every failed check is a fault of
# the program listed in known_faults.txt (the reason is printed); 1 failed.
set -euo pipefail
case=$1 guest=$(readlink -f "$2") demo=$(readlink -f "$3") out=$4 ufi_drive=${5:-} flux_usbip=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

export PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat
for tool in qemu-system-x86_64 tmux mkfs.fat timeout; do
  command -v "$tool" >/dev/null || { echo "vm_case: $tool is missing (scripts/packages/vm.txt)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
sock=$out/tmux.sock
tm() { tmux -S "$sock" "$@"; }
helpers=()  # background readers of qemu's events, ended with the case
trap 'tm kill-server >/dev/null 2>&1 || true; for h in "${helpers[@]}"; do kill "$h" 2>/dev/null || true; done' EXIT

# ---- the machine's drives ----
floppy=fd0            # fd0 | none | empty
floppy_ro=off
decoys=0
usb_floppy=0
vmmount=0
vmextra=              # more words for the guest (guest_init.sh)
size=1474560
fill=zeros            # zeros | fat1440 | fat720
ufi=0                 # the emulated USB floppy drive
ufi_opts=()           # its faults (ufi_drive.c)
flux=0                # the emulated flux adapter
flux_opts=()          # its faults (flux_usbip.c)
script=0              # script mode instead of the wizard
want_status=0         # how setup.exe is to end
case $case in
  ufi-*) floppy=none ufi=1 ;;
  flux-*) floppy=none flux=1 ;;
esac
case $case in
  blank) decoys=1 ;;
  formatted) fill=fat1440 decoys=1 ;;
  usb) floppy=none usb_floppy=1 decoys=1 ;;
  write-protected) fill=fat1440 floppy_ro=on ;;
  empty) floppy=empty ;;
  720k) fill=fat720 size=737280 ;;
  mounted) fill=fat1440 vmmount=1 ;;
  stop) ;;
  verify) fill=fat1440 script=verify want_status=1 ;;
  usb-verify) floppy=none usb_floppy=1 script=verify want_status=1 ;;
  usb-loop) floppy=none usb_floppy=1 usb_fill=fat1440 script=1 want_status=2 vmextra="vmloop=1" ;;
  usb-flock) floppy=none usb_floppy=1 script=1 want_status=2 vmextra="vmflock=1" ;;
  format-signals) vmextra="vmsignals=1" ;;
  ufi-blank) ufi_opts=(--blank) decoys=1 ;;
  ufi-formatted) fill=fat1440 script=1 ;;
  ufi-cb) ufi_opts=(--blank --cb) script=1 ;;
  ufi-write-protected) fill=fat1440 ufi_opts=(--write-protected) ;;
  ufi-format-error) ufi_opts=(--blank --format-fails-at 7 --format-ms 1000) ;;
  ufi-unit-attention) ufi_opts=(--blank --change-at-format --format-ms 20) script=1 ;;
  ufi-pulled) fill=fat1440 ufi_opts=(--remove-at 40) ;;
  ufi-changed) ufi_opts=(--blank --format-ms 20 --change-at 40 "$out/ufi-second.img") script=1 want_status=1 ;;
  ufi-track-buffer) fill=fat1440 ufi_opts=(--track-buffer --lose-writes-at 1) script=1 want_status=1 ;;
  flux-script) script=1 flux_opts=(--speed 2 --jitter 100) ;;
  flux-wizard) ;;
  flux-pulled) flux_opts=(--pull-at 40) ;;
  *) echo "vm_case: unknown case $case" >&2; exit 1 ;;
esac
if ((ufi)); then
  [[ -x $ufi_drive ]] || { echo "vm_case: $case needs the ufi_drive emulator (5th argument)" >&2; exit 1; }
  ufi_drive=$(readlink -f "$ufi_drive")
fi
if ((flux)); then
  [[ -x $flux_usbip ]] || { echo "vm_case: $case needs the flux_usbip emulator (6th argument)" >&2; exit 1; }
  flux_usbip=$(readlink -f "$flux_usbip")
fi

make_medium() {  # make_medium FILE: the case's disk
  case $fill in
    zeros) head -c "$size" /dev/zero >"$1" ;;
    fat1440) mkfs.fat -C "$1" 1440 >/dev/null ;;
    fat720) mkfs.fat -C "$1" 720 >/dev/null ;;
  esac
}
decoy() { { yes "decoy disk $1 of the drive tests, not to be written" || true; } | head -c 8388608; }

qemu=(qemu-system-x86_64 -M pc -accel tcg -m 256 -nodefaults -display none -no-reboot
      -kernel "$guest/vmlinuz" -initrd "$guest/initramfs.cpio.gz"
      -serial stdio -serial "file:$out/console.log")
disks=0 vmfloppy=1 guestfwd=
case $floppy in
  fd0)
    make_medium "$out/fd0.img"
    cp "$out/fd0.img" "$out/fd0.before"
    qemu+=(-drive "if=floppy,index=0,format=raw,file=$out/fd0.img,readonly=$floppy_ro") ;;
  empty) qemu+=(-drive "if=floppy,index=0") ;;
  none) vmfloppy=0 ;;
esac
if ((ufi)); then
  # The drive: a fresh emulator per connection, on the host, talking USB/IP
  # on its standard input and output; the guest reaches no other address.
  make_medium "$out/ufi.img"
  cp "$out/ufi.img" "$out/ufi.before"
  if [[ $case == ufi-changed ]]; then
    mkfs.fat -C "$out/ufi-second.img" 1440 >/dev/null
    cp "$out/ufi-second.img" "$out/ufi-second.before"
  fi
  guestfwd+=",guestfwd=tcp:10.0.2.100:3240-cmd:$ufi_drive --image $out/ufi.img --log $out/ufi.log --vendor TESTLAB --model UFI-144 ${ufi_opts[*]}"
  disks=$((disks + 1))
fi
if ((flux)); then
  # The adapter the same way, on an address of its own; its disk is dumped
  # when the connection ends (the machine is off).
  guestfwd+=",guestfwd=tcp:10.0.2.101:3240-cmd:$flux_usbip --log $out/flux.log --dump $out/flux.img --stats $out/flux.stats ${flux_opts[*]}"
fi
if [[ -n $guestfwd ]]; then qemu+=(-nic "user,model=e1000,restrict=on$guestfwd"); fi
if [[ $floppy != none ]]; then
  qemu+=(-trace fdc_ioport_read -trace fdc_ioport_write -D "$out/trace.log")
elif ((usb_floppy)); then
  # The SCSI commands of the USB disks: a disk that is no UFI floppy drive
  # must get no FORMAT UNIT (qemu's disk would answer it and do nothing).
  qemu+=(-trace scsi_req_parsed -D "$out/scsi.log")
fi
usb_disk() {  # usb_disk FILE REMOVABLE
  disks=$((disks + 1))
  qemu+=(-drive "if=none,id=usb$disks,format=raw,file=$1" -device "usb-storage,bus=xhci.0,drive=usb$disks,removable=$2")
}
if ((decoys || usb_floppy)); then
  qemu+=(-device qemu-xhci,id=xhci)
  if ((usb_floppy)); then
    if [[ ${usb_fill:-zeros} == fat1440 ]]; then mkfs.fat -C "$out/usb-floppy.img" 1440 >/dev/null
    else head -c 1474560 /dev/zero >"$out/usb-floppy.img"; fi
    cp "$out/usb-floppy.img" "$out/usb-floppy.before"
    usb_disk "$out/usb-floppy.img" on
  fi
  if ((decoys)); then
    decoy removable >"$out/decoy-removable.img"
    decoy fixed >"$out/decoy-fixed.img"
    usb_disk "$out/decoy-removable.img" on
    usb_disk "$out/decoy-fixed.img" off
  fi
fi
# qemu's own account of how the machine ended (the reason of its SHUTDOWN
# event: the guest powered off, reset itself, or qemu got a signal), from a
# QMP monitor on two FIFOs; see machine_end.
mkfifo "$out/qmp.in" "$out/qmp.out"
qemu+=(-chardev "pipe,id=qmp,path=$out/qmp" -mon chardev=qmp,mode=control)
# Every kernel message reaches the console, whatever its level.
qemu+=(-append "console=ttyS1 ignore_loglevel panic=-1 vmdisks=$disks vmfloppy=$vmfloppy vmmount=$vmmount vmufi=$ufi vmflux=$flux vmscript=$script $vmextra")

# ---- the terminal ----
# The pane runs qemu on its serial line and keeps the last screen after the
# machine is off; qemu's exit status goes to OUT/status.
printf '%q ' timeout --foreground 420 "${qemu[@]}" >"$out/qemu.cmd"
cat >"$out/run.sh" <<EOS
#!/bin/sh
$(cat "$out/qemu.cmd") 2>"$out/qemu.err"
echo \$? >"$out/status"
sleep 600
EOS
chmod +x "$out/run.sh"

failures=()
known_reasons=()
# How the machine ended, in words: qemu's SHUTDOWN reason, and what qemu
# said on the screen about a signal that ended it.
machine_end() {
  local reason
  reason=$(grep -oE '"reason": *"[a-z-]+"' "$out/qmp.log" 2>/dev/null | tail -n 1 | grep -oE '[a-z-]+"$' | tr -d '"' || true)
  if [[ ! -s $out/status ]]; then
    echo "qemu is still running"
    return 0
  fi
  case $reason in
    guest-shutdown) echo "the guest powered itself off" ;;
    guest-reset) echo "the guest reset itself without powering off (a kernel that rebooted after a panic, or a triple fault)" ;;
    guest-panic) echo "the guest's kernel panicked" ;;
    host-signal) echo "qemu was ended by a signal on the host: $(grep -ahoE 'terminating on signal [0-9]+.*' "$out/qemu.err" 2>/dev/null | tail -n 1)" ;;
    "") echo "qemu ended with status $(cat "$out/status") and gave no reason: $(tail -n 3 "$out/qemu.err" 2>/dev/null | tr '\n' ' ')" ;;
    *) echo "qemu ended: $reason" ;;
  esac
}
fail_now() {
  echo "FAIL ($case): $*" >&2
  [[ -f $out/trace.log ]] && awk -f "$here/fdc_commands.awk" "$out/trace.log" >"$out/commands.txt"
  screen >"$out/screen.txt" 2>/dev/null || true
  echo "---- the machine ----" >&2; machine_end >&2
  echo "---- screen ----" >&2; cat "$out/screen.txt" >&2
  echo "---- guest console (last lines) ----" >&2; tail -n 30 "$out/console.log" >&2 || true
  if [[ -f $out/ufi.log ]]; then
    echo "---- the USB floppy drive's last commands ----" >&2; tail -n 15 "$out/ufi.log" >&2
  fi
  exit 1
}
screen() { tm capture-pane -p -t w; }
keys() { tm send-keys -t w "$@"; }
wait_for() {  # wait_for TEXT SECONDS
  local text=$1 deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    screen | grep -qF -- "$text" && return 0
    [[ -s $out/status ]] && fail_now "the machine stopped while waiting for: $text"
    sleep 0.1
  done
  fail_now "waited $2 s for: $text"
}
wait_off() {  # the guest powers off when the program has ended
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    [[ -s $out/status ]] && break
    sleep 0.1
  done
  screen >"$out/screen.txt"
  [[ $(cat "$out/status" 2>/dev/null) == 0 ]] || fail_now "qemu did not end well (status $(cat "$out/status" 2>/dev/null))"
  grep -qE "^vm: setup.exe ended with status $want_status"$'\r?$' "$out/console.log" ||
    fail_now "setup.exe did not end with status $want_status"
}
# check ID COMMAND...: a failed check is noted under its ID; the case goes on.
check() {
  local id=$1; shift
  if ! "$@"; then
    failures+=("$id")
    echo "check failed ($case): $id" >&2
  fi
}

tm -f /dev/null new-session -d -s w -x 80 -y 24 "$out/run.sh"
tm set-option -t w -g status off >/dev/null
# qemu opens both FIFOs for reading and writing: these block only until it does.
cat "$out/qmp.out" >"$out/qmp.log" 2>/dev/null &
helpers+=($!)
printf '{"execute":"qmp_capabilities"}\n' >"$out/qmp.in" &
helpers+=($!)

# ---- the job ----
outcome=none
if [[ $script != 0 ]]; then
  # Script mode: the program says what it does on its terminal and ends by
  # itself; its last screen stands for the box of the wizard.
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)) && [[ ! -s $out/status ]]; do sleep 0.2; done
  screen >"$out/box.txt"
  if grep -qE "^vm: setup.exe ended with status 0"$'\r?$' "$out/console.log"; then outcome=complete; else outcome=error; fi
  [[ $script == verify ]] && outcome=verified
  wait_off
fi
[[ $script != 0 ]] || {
wait_for "Welcome to the Tarnwell Setup" 180
keys M-n
wait_for "Please select the floppy drive" 20
wait_for "[ A:  " 5
# The drive list names the drive by what it reports of itself.
((ufi)) && wait_for "(TESTLAB UFI-144, USB floppy drive)" 5
((flux)) && wait_for "Greaseweazle on /dev/ttyACM0" 5
keys M-n

# The job ends on the finished page or in an error box; the box is kept in
# OUT/box.txt, answered, and the program left through the exit question.
leave_after_box() {
  keys Enter
  wait_for "Please select the floppy drive" 20
  keys Escape
  wait_for "Are you sure you wish to exit?" 10
  keys y
}
outcome=none
if [[ $case == stop ]]; then
  # Escape once the bar shows 40% or more; the job finishes the cylinder it
  # is on and goes back to the drive page.
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    shown=$(screen)
    percent=$(grep -oE '[0-9]+%' <<<"$shown" | head -1 | tr -d '%' || true)
    [[ -n $percent && $percent -ge 40 ]] && break
    [[ $shown == *"Error"* ]] && break
    [[ -s $out/status ]] && fail_now "the machine stopped before the job was halfway"
    sleep 0.1
  done
  if [[ $shown != *"Error"* ]]; then
    keys Escape
    wait_for "Stop creating disk?" 30
    keys y
    deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)); do
      shown=$(screen)
      [[ $shown == *"Error"* || $shown == *"Please select the floppy drive"* ]] && break
      sleep 0.1
    done
  fi
  if [[ $shown == *"Error"* ]]; then
    outcome=error; echo "$shown" >"$out/box.txt"; leave_after_box
  else
    outcome=stopped
    wait_for "Please select the floppy drive" 5
    keys Escape
    wait_for "Are you sure you wish to exit?" 10
    keys y
  fi
else
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    shown=$(screen)
    [[ $shown == *"Setup is complete."* ]] && { outcome=complete; break; }
    [[ $shown == *"Error"* ]] && { outcome=error; break; }
    [[ -s $out/status ]] && fail_now "the machine stopped during the job"
    sleep 0.1
  done
  case $outcome in
    complete) wait_for "[ Finish ]" 10; keys Enter ;;  # Finish has the focus
    error)  # the whole box, not one caught while it is drawn
      wait_for "[ OK ]" 10
      screen >"$out/box.txt"
      leave_after_box ;;
    *) fail_now "the job neither ended nor showed an error" ;;
  esac
fi
wait_off
}
[[ -f $out/box.txt ]] && echo "error box: $(grep -oE '(Unable to open drive|Error [a-z]+|CRC on disk failed|This setup.exe is corrupted|Not enough memory)[^│]*' "$out/box.txt" | head -1 | sed 's/ *$//')" >&2

# ---- the disks ----
same() { cmp -s "$1" "$2"; }
decoys_unchanged() {
  same <(decoy removable) "$out/decoy-removable.img" && same <(decoy fixed) "$out/decoy-fixed.img"
}
disk=$out/fd0.img
((ufi)) && disk=$out/ufi.img
((flux)) && disk=$out/flux.img
no_boot_sector() {  # sector 0 holds nothing of the image's boot sector
  ! same <(head -c 512 "$demo") <(head -c 512 "$disk") && same <(head -c 512 /dev/zero) <(head -c 512 "$disk")
}
box_says() { grep -qF -- "$1" "$out/box.txt" 2>/dev/null; }
case $case in
  blank | formatted | usb | ufi-blank | ufi-formatted | ufi-cb | ufi-unit-attention | format-signals | flux-script | \
    flux-wizard)
    check job-completed test "$outcome" = complete ;;
  usb-loop | usb-flock)
    # Script mode says why on its terminal, its 80-column lines joined again.
    on_screen() { tr -d '\r\n' <"$out/box.txt" | grep -qF -- "$1"; }
    refusal="is in use by the loop device /dev/loop0"
    [[ $case == usb-flock ]] && refusal="is in use by another program"
    check refused-said on_screen "; nothing was written."
    check refused-in-use on_screen "$refusal" ;;
  stop) check job-stopped test "$outcome" = stopped ;;
  verify | usb-verify)
    said() { grep -qE "^vm: $1"$'\r?$' "$out/console.log"; }
    check job-completed said "write status 0"
    check verified said "verify status 0"
    # What the terminal shows, its 80-column lines joined again.
    on_screen() { tr -d '\r\n' <"$out/box.txt" | grep -qF -- "$1"; }
    check verify-says-image on_screen "the disk in A: holds the Tarnwell 1.07 image."
    # Sector 1000: cylinder 27 (sectors 972 to 1007), head 1, sector 11.
    check verify-names-change on_screen "first at cylinder 27, head 1, sector 11; 1 sector differs." ;;
  ufi-format-error) check format-error box_says "Error formatting." ;;
  ufi-changed)
    on_screen() { tr -d '\r\n' <"$out/box.txt" | grep -qF -- "$1"; }
    check format-error on_screen "Error formatting."
    check cause-named on_screen "the disk was changed" ;;
  ufi-pulled | flux-pulled)
    check write-error box_says "Error writing."
    # The cause after the sentence: the drive that went away.
    check cause-named box_says "disconnected" ;;
  ufi-track-buffer) check write-error box_says "Error writing." ;;
  *) check refused-at-open box_says "Unable to open drive." ;;
esac
case $case in
  ufi-write-protected) check cause-named box_says "write-protected" ;;
esac
case $case in
  blank | formatted | format-signals) check image-written same "$demo" "$out/fd0.img" ;;
  usb-loop | usb-flock) check disk-unchanged same "$out/usb-floppy.before" "$out/usb-floppy.img" ;;
  usb) check image-written same "$demo" "$out/usb-floppy.img" ;;
  verify | usb-verify)
    changed=$out/fd0.img
    [[ $case == usb-verify ]] && changed=$out/usb-floppy.img
    # The image everywhere but in the sector changed behind its back.
    but_sector_1000() { same <(head -c 512000 "$demo") <(head -c 512000 "$changed") &&
                        same <(tail -c +512513 "$demo") <(tail -c +512513 "$changed"); }
    check image-written but_sector_1000 ;;
  write-protected | 720k | mounted) check disk-unchanged same "$out/fd0.before" "$out/fd0.img" ;;
  stop) check no-boot-sector no_boot_sector ;;
  ufi-blank | ufi-formatted | ufi-cb | ufi-unit-attention) check image-written same "$demo" "$out/ufi.img" ;;
  ufi-write-protected) check disk-unchanged same "$out/ufi.before" "$out/ufi.img" ;;
  ufi-format-error | ufi-pulled | ufi-track-buffer) check no-boot-sector no_boot_sector ;;
  ufi-changed)
    check no-boot-sector no_boot_sector
    check second-disk-unchanged same "$out/ufi-second.before" "$out/ufi-second.img" ;;
esac
if ((decoys)); then check decoys-unchanged decoys_unchanged; fi

# ---- the flux adapter ----
if ((flux)); then
  # The guest's own driver made the tty of the adapter's USB ids.
  check found-by-usb-ids grep -qE $'^vm: ttyACM0 1209:4d69 driver cdc_acm\r?$' "$out/console.log"
  # The emulator writes its disk when the connection is gone.
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)) && [[ ! -f $out/flux.img ]]; do sleep 0.2; done
  case $case in
    flux-pulled)
      check cable-pulled grep -q '^flux_usbip: the cable is pulled' "$out/flux.log"
      check no-boot-sector no_boot_sector ;;
    *) check image-written same "$demo" "$out/flux.img" ;;
  esac
  [[ -f $out/flux.stats ]] && echo "flux: $(tr '\n' ' ' <"$out/flux.stats")" >&2
fi

if [[ -f $out/scsi.log ]]; then
  no_format_unit() { ! grep -qE 'scsi_req_parsed .*command 4 ' "$out/scsi.log"; }
  check no-format-unit no_format_unit
fi

# ---- the controller's commands ----
if [[ -f $out/trace.log ]]; then
  awk -f "$here/fdc_commands.awk" "$out/trace.log" >"$out/commands.txt"
  # What a job asks of the controller: the kernel reads the start of a new
  # disk when the drive is first opened (not when the disk was seen before),
  # the media check reads sector 0; then per cylinder (formatting both tracks
  # first when formatting) a write and its read-back for head 0 and for head
  # 1; last the boot sector and its read-back. A stopped job ends after a
  # whole cylinder, without the boot sector.
  expected() {  # expected FORMAT LAST_CYLINDER BOOT
    echo "READ 0 0 1 * optional"
    echo "READ 0 0 1 *"
    for ((c = 0; c <= $2; c++)); do
      (($1)) && printf 'FORMAT %d 0 1 18\nFORMAT %d 1 1 18\n' $c $c
      printf 'WRITE %d 0 1 18\nREAD %d 0 1 *\nWRITE %d 1 1 18\nREAD %d 1 1 *\n' $c $c $c $c
    done
    (($3)) && printf 'WRITE 0 0 1 1\nREAD 0 0 1 *\n'
    return 0
  }
  data_commands_are() { awk -f "$here/data_commands.awk" <(expected "$@") "$out/commands.txt" >&2; }
  no_writes() { ! grep -qE '^(WRITE|FORMAT) ' "$out/commands.txt"; }
  # The rules one by one (track_rules.awk), then the whole list.
  rules() {  # rules FORMAT LAST BOOT RULE...
    local broken
    broken=$(awk -v format="$1" -v last="$2" -v boot="$3" -f "$here/track_rules.awk" "$out/commands.txt")
    [[ -n $broken ]] && sed 's/^/  /' <<<"$broken" >&2
    shift 3
    for rule in "$@"; do check "$rule" eval '! grep -q "^$rule:" <<<"$broken"'; done
  }
  case $case in
    blank)
      rules 1 79 1 every-track-formatted formatted-before-use boot-sector-last failed-command
      check commands data_commands_are 1 79 1 ;;
    format-signals)
      # A request a signal cut short may show twice; what counts is that
      # every track was formatted before use and the boot sector came last.
      rules 1 79 1 every-track-formatted formatted-before-use boot-sector-last ;;
    formatted)
      rules 0 79 1 boot-sector-last failed-command
      check commands data_commands_are 0 79 1 ;;
    verify)
      # The first verify: after the job's boot sector, the reads of each
      # cylinder in order (the kernel may look at sector 0 when the drive is
      # opened; the block layer may join the two tracks of a cylinder into
      # one multi-track command): 36 sectors and two revolutions a cylinder
      # (the model of bench/drives/revolutions.awk).
      verify_reads() {
        awk '$1 == "WRITE" && $2 == 0 && $3 == 0 && $4 == 1 && $5 == 1 { after = NR + 1; next }
             after && NR > after && $1 == "READ" { print $2, $3, $4, $5 }' "$out/commands.txt" |
          awk '{ line[NR] = $0 }
               END {
                 i = 1; while (line[i + 1] ~ /^0 0 /) i++
                 for (; i <= NR; i++) {
                   split(line[i], f, " "); c = f[1] + 0
                   if (c < last) break
                   sectors[c] += f[4]; revs[c] += int((f[4] + 17) / 18); last = c
                   if (c == 79 && sectors[c] >= 36) break
                 }
                 for (c = 0; c < 80; c++) print c, sectors[c] + 0, revs[c] + 0
               }' >"$out/verify-reads.txt"
        local c want=""
        for ((c = 0; c < 80; c++)); do want+="$c 36 2"$'\n'; done
        same <(printf '%s' "$want") "$out/verify-reads.txt"
      }
      check one-read-per-track verify_reads ;;
    stop)
      last=$(awk '$1 == "WRITE" && $3 == 1 { c = $2 } END { print c + 0 }' "$out/commands.txt")
      echo "stop: the last cylinder written is $last" >&2
      check stopped-early test "$last" -lt 79
      # The cylinders written before the stop hold the image, but sector 0.
      written() { same <(head -c $(((last + 1) * 18432)) "$demo" | tail -c +513) \
                       <(head -c $(((last + 1) * 18432)) "$out/fd0.img" | tail -c +513); }
      check cylinders-written written
      rules 1 "$last" 0 every-track-formatted formatted-before-use failed-command
      check commands data_commands_are 1 "$last" 0 ;;
    *) check nothing-written no_writes ;;
  esac
fi

# ---- the USB floppy drive's commands ----
if ((ufi)); then
  # What a job asks of the drive, from the emulator's log: per cylinder
  # (formatting both tracks first when formatting) a WRITE and its read-back
  # for head 0 and head 1, last the boot sector and its read-back. Reads
  # without FUA (the kernel's look at a new disk, the media check) are left
  # out; every read-back is a READ with FUA that the medium answers. The
  # kernel sends the last 8 sectors of the disk one by one (usb-storage sets
  # last_sector_bug), and the read-back does the same.
  ufi_expected() {  # ufi_expected FORMAT FIRST_FAILURE (FORMAT: a blank disk)
    local c h lba
    # The media check: sector 0 of a blank disk cannot be read.
    if (($1)); then echo "READ 0 1 fua medium sense 3/11/00"; else echo "READ 0 1 fua medium ok"; fi
    for ((c = 0; c < 80; c++)); do
      for ((h = 0; h < 2; h++)); do
        if (($1)); then
          [[ $2 == "FORMAT $c $h" ]] && { echo "FORMAT $c $h sense 3/31/01"; return 0; }
          [[ $2 == "change" && $c == 0 && $h == 0 ]] && echo "FORMAT 0 0 sense 6/28/00"
          [[ $2 == "changed $c" ]] && { echo "FORMAT $c $h sense 6/28/00"; return 0; }
          echo "FORMAT $c $h ok"
        fi
      done
      [[ $2 == "cylinder $c" ]] && return 0
      for ((h = 0; h < 2; h++)); do
        lba=$(((c * 2 + h) * 18))
        if ((lba == 2862)); then
          echo "WRITE 2862 10 nofua ok"
          for ((s = 2872; s < 2880; s++)); do echo "WRITE $s 1 nofua ok"; done
          echo "READ 2862 10 fua medium ok"
          for ((s = 2872; s < 2880; s++)); do echo "READ $s 1 fua medium ok"; done
        else
          echo "WRITE $lba 18 nofua ok"
          [[ $2 == "lost $((c * 2 + h))" ]] && { echo "READ $lba 18 fua medium ok"; return 0; }
          echo "READ $lba 18 fua medium ok"
        fi
      done
    done
    printf 'WRITE 0 1 nofua ok\nREAD 0 1 fua medium ok\n'
  }
  ufi_actual() { sed -n 's/ | cdb .*//p' "$out/ufi.log" | grep -E '^(FORMAT|WRITE) |^READ .* fua '; }
  ufi_commands_are() {
    local d
    d=$(diff <(ufi_expected "$@") <(ufi_actual) | head -8) && return 0
    echo "$d" | sed 's/^/  /' >&2
    return 1
  }
  no_writes() { ! grep -qE '^(WRITE|FORMAT) ' "$out/ufi.log"; }
  case $case in
    ufi-blank | ufi-cb) check commands ufi_commands_are 1 none ;;
    ufi-formatted) check commands ufi_commands_are 0 none ;;
    ufi-unit-attention) check commands ufi_commands_are 1 change ;;
    ufi-changed)
      check commands ufi_commands_are 1 "changed 40"
      check disk-changed grep -q '^CHANGED at cylinder 40' "$out/ufi.log" ;;
    ufi-format-error) check commands ufi_commands_are 1 "FORMAT 3 1" ;;
    ufi-pulled)
      check commands ufi_commands_are 0 "cylinder 40"
      check drive-removed grep -q '^REMOVED at cylinder 40' "$out/ufi.log" ;;
    ufi-track-buffer) check commands ufi_commands_are 0 "lost 1" ;;
    ufi-write-protected) check nothing-written no_writes ;;
  esac
  grep -q '^READ .* fua buffer' "$out/ufi.log" && check read-back-reaches-medium false
  # How long the job kept the drive busy: the first FORMAT or WRITE to the last.
  awk '/^(FORMAT|WRITE) / { t = $NF; sub(/^t=/, "", t); if (first == "") first = t; last = t; n++ }
       END { if (n) printf "ufi: %d FORMAT and WRITE commands in %.1f s\n", n, last - first }' "$out/ufi.log" >&2
fi

# ---- verdict ----
if ((${#failures[@]} == 0)); then
  echo "ok: $case"
  exit 0
fi
# Every failure a known fault of the program: skipped, with the reason.
unknown=()
for f in "${failures[@]}"; do
  reason=$(awk -v c="$case" -v f="$f" '$1 == c && $2 == f { $1 = $2 = ""; sub(/^ +/, ""); print; exit }' "$here/known_faults.txt")
  if [[ -n $reason ]]; then known_reasons+=("$f: $reason"); else unknown+=("$f"); fi
done
if ((${#unknown[@]} == 0)); then
  echo "SKIPPED ($case): known faults of the program:"
  printf '  %s\n' "${known_reasons[@]}"
  exit 77
fi
echo "FAIL ($case): ${unknown[*]}" >&2
exit 1
