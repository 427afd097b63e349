#!/bin/sh
# /init of the drive tests' virtual machine. The kernel passes the test's
# words from its command line in the environment:
#   vmdisks=N    SCSI disks (USB) to wait for before the program starts
#   vmfloppy=0   no floppy driver: a machine without a floppy drive
#   vmmount=1    fd0 mounted (vfat) on /mnt while the program runs; read-only,
#                so that the file system itself writes nothing to the disk
#   vmufi=1      attach the emulated USB floppy drive: the host's ufi_drive
#                answers a connection to 10.0.2.100:3240 (qemu's guestfwd),
#                and vhci-hcd takes that connection as a full-speed device
#   vmflux=1     attach the emulated flux adapter: the host's flux_usbip
#                answers a connection to 10.0.2.101:3240, vhci-hcd takes it as
#                a high-speed device, and the cdc_acm driver makes ttyACM0
#   vmloop=1     the first USB disk under a loop device, with its file
#                system mounted (read-only) from the loop, while the program runs
#   vmflock=1    the first USB disk held by another program with flock
#   vmsignals=1  signals that the program catches (SIGWINCH) sent to it all
#                the while it runs
#   vmscript=1   run the program in script mode (--write A: --yes) instead
#                of the wizard
#   vmscript=verify  script mode: --write A: --yes, --verify A:, then one
#                sector (1000) of the disk changed behind its back and
#                --verify A: again; each status is said on the console
# The program runs on ttyS0 (the host's tmux pane); this script and the
# kernel report on the console, ttyS1, a log file on the host.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

say() { echo "vm: $*"; }

for m in $(cat /modules/order); do
  [ "$m" = floppy ] && [ "${vmfloppy:-1}" = 0 ] && continue
  insmod "/modules/$m.ko" || say "insmod $m failed"
done

if [ "${vmufi:-0}" = 1 ] || [ "${vmflux:-0}" = 1 ]; then
  ip link set lo up
  ip link set eth0 up
  ip addr add 10.0.2.15/24 dev eth0
fi
if [ "${vmufi:-0}" = 1 ]; then
  # nc runs the attach with the connection as its fd 0; the kernel keeps
  # the connection after both are gone.
  printf '#!/bin/sh\necho "0 0 65538 2" >/sys/devices/platform/vhci_hcd.0/attach\n' >/tmp/ufi-attach
  chmod +x /tmp/ufi-attach
  if nc 10.0.2.100 3240 -e /tmp/ufi-attach; then say "USB floppy drive attached"; else say "attach of the USB floppy drive failed"; fi
fi
if [ "${vmflux:-0}" = 1 ]; then
  # Port 1 of the high-speed hub (speed 3), beside the floppy drive's port 0.
  printf '#!/bin/sh\necho "1 0 65539 3" >/sys/devices/platform/vhci_hcd.0/attach\n' >/tmp/flux-attach
  chmod +x /tmp/flux-attach
  if nc 10.0.2.101 3240 -e /tmp/flux-attach; then say "flux adapter attached"; else say "attach of the flux adapter failed"; fi
  i=0
  while [ ! -c /dev/ttyACM0 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  acm=/sys/class/tty/ttyACM0/device
  say "ttyACM0 $(cat $acm/../idVendor 2>/dev/null):$(cat $acm/../idProduct 2>/dev/null) driver $(basename "$(readlink $acm/driver)" 2>/dev/null)"
fi

want=${vmdisks:-0}
i=0
while [ "$(ls /sys/block | grep -c '^sd')" -lt "$want" ] && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
for d in /sys/block/*; do
  say "block $(basename "$d") size $(cat "$d/size") removable $(cat "$d/removable") $(cat "$d/device/vendor" "$d/device/model" 2>/dev/null | tr -s ' \n' ' ')"
done

if [ "${vmmount:-0}" = 1 ]; then
  if mount -t vfat -o ro /dev/fd0 /mnt; then say "fd0 mounted"; else say "mount of fd0 failed"; fi
fi

usb=/dev/$(ls /sys/block | grep '^sd' | head -1)
if [ "${vmloop:-0}" = 1 ]; then
  if losetup /dev/loop0 "$usb" && mount -t vfat -o ro /dev/loop0 /mnt; then
    say "$usb mounted through loop0"
  else
    say "mount of $usb through loop0 failed"
  fi
fi
if [ "${vmflock:-0}" = 1 ]; then
  flock_hold "$usb" >/tmp/flock.out &
  i=0
  while [ ! -s /tmp/flock.out ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  say "$usb held with flock: $(cat /tmp/flock.out)"
fi
if [ "${vmsignals:-0}" = 1 ]; then
  (while :; do killall -q -WINCH setup.exe; usleep 20000; done) &
  signals=$!
fi

export TERM=screen LANG=C.UTF-8 HOME=/opt/setup
stty -F /dev/ttyS0 115200 sane rows 24 cols 80
say "starting setup.exe"
cd /opt/setup
if [ "${vmscript:-0}" = 1 ]; then
  setsid -c sh -c 'exec /opt/setup/setup.exe --write A: --yes' <>/dev/ttyS0 >&0 2>&0
elif [ "${vmscript:-0}" = verify ]; then
  setsid -c sh -c 'exec /opt/setup/setup.exe --write A: --yes' <>/dev/ttyS0 >&0 2>&0
  say "write status $?"
  setsid -c sh -c 'exec /opt/setup/setup.exe --verify A:' <>/dev/ttyS0 >&0 2>&0
  say "verify status $?"
  disk=/dev/fd0
  [ -b "$disk" ] || disk=/dev/$(ls /sys/block | grep '^sd' | head -1)
  dd if=/dev/urandom of="$disk" bs=512 seek=1000 count=1 conv=notrunc 2>/dev/null
  sync
  say "sector 1000 of $disk changed"
  setsid -c sh -c 'exec /opt/setup/setup.exe --verify A:' <>/dev/ttyS0 >&0 2>&0
else
  setsid -c sh -c 'exec /opt/setup/setup.exe' <>/dev/ttyS0 >&0 2>&0
fi
say "setup.exe ended with status $?"
[ -n "${signals:-}" ] && kill "$signals"
[ -s /opt/setup/setup.err ] && { say "error log:"; cat /opt/setup/setup.err; }
[ "${vmmount:-0}" = 1 ] && umount /mnt
[ "${vmloop:-0}" = 1 ] && umount /mnt && losetup -d /dev/loop0
sync
say "power off"
# poweroff -f does not wait for the console: what is still in the serial
# line's buffer would be lost with the machine.
sleep 1
poweroff -f
