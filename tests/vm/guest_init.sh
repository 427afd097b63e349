#!/bin/sh
# /init of the drive tests' virtual machine. The kernel passes the test's
# words from its command line in the environment:
#   vmdisks=N    SCSI disks (USB) to wait for before the program starts
#   vmfloppy=0   no floppy driver: a machine without a floppy drive
#   vmmount=1    fd0 mounted (vfat) on /mnt while the program runs; read-only,
#                so that the file system itself writes nothing to the disk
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

want=${vmdisks:-0}
i=0
while [ "$(ls /sys/block | grep -c '^sd')" -lt "$want" ] && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
for d in /sys/block/*; do
  say "block $(basename "$d") size $(cat "$d/size") removable $(cat "$d/removable")"
done

if [ "${vmmount:-0}" = 1 ]; then
  if mount -t vfat -o ro /dev/fd0 /mnt; then say "fd0 mounted"; else say "mount of fd0 failed"; fi
fi

export TERM=screen LANG=C.UTF-8 HOME=/opt/setup
stty -F /dev/ttyS0 115200 sane rows 24 cols 80
say "starting setup.exe"
cd /opt/setup
setsid -c sh -c 'exec /opt/setup/setup.exe' <>/dev/ttyS0 >&0 2>&0
say "setup.exe ended with status $?"
[ -s /opt/setup/setup.err ] && { say "error log:"; cat /opt/setup/setup.err; }
[ "${vmmount:-0}" = 1 ] && umount /mnt
sync
say "power off"
poweroff -f
