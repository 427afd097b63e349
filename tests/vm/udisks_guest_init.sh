#!/bin/sh
# /init of the udisks2 cases' virtual machine: a Debian root with Debian's own
# udev, dbus, polkitd and udisks2 (udisks_guest.sh), no systemd. It starts
# those services as a desktop machine would have them, adds the polkit rule of
# the case, and runs setup.exe in script mode as the plain user "ann", who
# may not open the drive. The kernel passes the case's words:
#   vmrule=grant|deny|self  what the polkit rule answers udisks2's
#                      open-device actions for ann: yes, no, or ask for ann's
#                      own password (which then is "floppy-secret")
#   vmtty=1            run setup.exe on ttyS1, its controlling terminal, where
#                      the host answers polkit's text agent; vmtty=wizard: the
#                      terminal wizard there instead of script mode; else
#                      script mode without a terminal
#   vmdisks=N          SCSI disks (USB) to wait for
# Everything else goes to the console (ttyS0), a log file on the host.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /run /tmp
mount -t devpts devpts /dev/pts
mount -t tmpfs run /run
mount -t tmpfs tmp /tmp
chmod 1777 /tmp

say() { echo "vm: $*"; }

for m in $(cat /modules/order); do
  insmod "/modules/$m.ko" || say "insmod $m failed"
done

/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
want=${vmdisks:-0}
i=0
while [ "$(ls /sys/block | grep -c '^sd')" -lt "$want" ] && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
udevadm settle --timeout=30

# The rule of the case, as an administrator would write one.
mkdir -p /etc/polkit-1/rules.d
case ${vmrule:-deny} in
  grant) answer=YES ;;
  self) answer=AUTH_SELF
    echo ann:floppy-secret | chpasswd ;;
  *) answer=NO ;;
esac
cat >/etc/polkit-1/rules.d/10-floppy-writers.rules <<EOR
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.udisks2.open-device") == 0 && subject.user == "ann") {
    polkit.log("floppy rule: " + action.id + " for " + subject.user + ": $answer");
    return polkit.Result.$answer;
  }
});
EOR

mkdir -p /run/dbus
dbus-daemon --system --fork
# polkitd turns itself into its own user, the one the bus lets own its name.
/usr/lib/polkit-1/polkitd 2>&1 | sed 's/^/polkitd: /' &
# udisks2 as the bus starts it on the first call (dbus-daemon-launch-helper).
i=0
until dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2 \
    org.freedesktop.DBus.ObjectManager.GetManagedObjects >/dev/null 2>&1 || [ $i -ge 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
say "udisks2 up after $i tries"
dbus-send --system --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2 \
  org.freedesktop.DBus.ObjectManager.GetManagedObjects | grep -o '/org/freedesktop/UDisks2/block_devices/[a-z0-9_]*' |
  sort -u | sed 's/^/vm: udisks2 lists /'

for d in /dev/fd0 /dev/sd?; do
  [ -b "$d" ] && say "$(ls -l "$d")"
done
say "ann: $(id ann)"

say "starting setup.exe as ann"
cd /opt/setup
if [ "${vmtty:-0}" != 0 ]; then
  stty -F /dev/ttyS1 115200 sane rows 24 cols 80
  options="--write A: --yes"
  [ "$vmtty" = wizard ] && options=
  # setpriv, unlike su, keeps the terminal as the controlling one.
  setsid -c setpriv --reuid=ann --regid=ann --init-groups env HOME=/home/ann USER=ann LOGNAME=ann TERM=screen \
    /opt/setup/setup.exe $options <>/dev/ttyS1 >&0 2>&0
else
  su ann -s /bin/sh -c 'cd /opt/setup && exec /opt/setup/setup.exe --write A: --yes' </dev/null 2>&1
fi
say "setup.exe ended with status $?"
sync
say "power off"
echo o >/proc/sysrq-trigger
sleep 10
