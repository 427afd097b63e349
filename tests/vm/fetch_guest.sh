#!/usr/bin/env bash
# fetch_guest.sh CACHE
#
# Brings Debian's own Linux kernel and a static busybox into CACHE for the
# virtual machine of the drive tests, and prints the folder that holds them:
#   vmlinuz             the kernel
#   modules/NAME.ko     the drivers the tests need and what they depend on
#   modules/order       the names in an order that insmod can load them
#   busybox             the guest's shell and tools
# The kernel package is looked up at run time (its name changes with every
# security update); a package fetched before is used again, and without a
# network the newest cached one serves.
set -euo pipefail
cache=$(mkdir -p "$1" && cd "$1" && pwd)

# The drivers the cases need (floppy, USB disks behind xHCI, SCSI disks,
# FAT for the mounted case, the USB/IP host controller and the network card
# that reach the emulated USB floppy drive, the serial driver of the emulated
# flux adapter, loop devices) and the crypto modules that
# crc-t10dif and crc64-rocksoft ask for by algorithm name only (a soft
# dependency).
roots=(crct10dif_generic crc64_rocksoft_generic floppy xhci-pci usb-storage sd_mod vfat nls_cp437 nls_ascii nls_utf8
       e1000 vhci-hcd cdc-acm loop)
# A cached kernel made for another list of drivers is made again.
wanted="modules: ${roots[*]}"

say() { echo "fetch_guest: $*" >&2; }

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1 || true
}
package=$(kernel_package)
# A machine whose package lists were never fetched (a fresh container) knows
# no kernel package yet.
if [[ -z $package && $(id -u) == 0 ]]; then
  apt-get update -q >&2 || true
  package=$(kernel_package)
fi
if [[ -z $package ]]; then
  newest=$(ls -1d "$cache"/linux-image-* 2>/dev/null | sort -V | tail -1 || true)
  [[ -n $newest && $(cat "$newest/ready" 2>/dev/null) == "$wanted" ]] || { say "cannot look up the kernel package (apt-cache depends linux-image-amd64)"; exit 1; }
  say "kernel package not found by apt; using the cached $(basename "$newest")"
  echo "$newest"
  exit 0
fi

dest=$cache/$package
if [[ $(cat "$dest/ready" 2>/dev/null) == "$wanted" ]]; then
  echo "$dest"
  exit 0
fi

rm -rf "$dest" "$cache/download"
mkdir -p "$cache/download" "$dest/modules"
say "downloading $package and busybox-static"
(cd "$cache/download" && apt-get download -q "$package" busybox-static >&2)

tree=$cache/download/tree
mkdir -p "$tree"
dpkg-deb -x "$cache"/download/busybox-static_*.deb "$tree"
cp "$tree/bin/busybox" "$dest/busybox"

# Only the kernel and the module folders the drivers come from: the package
# holds thousands more.
kernel_deb=$(ls "$cache"/download/"$package"_*.deb)
dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$tree" --wildcards './boot/vmlinuz-*' \
  '*/kernel/drivers/block/*' '*/kernel/drivers/usb/*' '*/kernel/drivers/scsi/*' '*/kernel/fs/fat/*' \
  '*/kernel/fs/nls/*' '*/kernel/crypto/*' '*/kernel/lib/*' '*/kernel/block/*' \
  '*/kernel/drivers/net/ethernet/intel/e1000/*'
cp "$tree"/boot/vmlinuz-* "$dest/vmlinuz"

# A module's name spells - and _ alike.
declare -A file_of
while IFS= read -r -d '' f; do
  name=$(basename "$f"); name=${name%.zst}; name=${name%.xz}; name=${name%.ko}
  file_of[${name//-/_}]=$f
done < <(find "$tree/lib/modules" -name '*.ko*' -print0)

plain_module() {  # plain_module FILE OUT: the module uncompressed
  case $1 in
    *.xz) xz -dc "$1" >"$2" ;;
    *.zst) zstd -qdc "$1" >"$2" ;;
    *) cp "$1" "$2" ;;
  esac
}
depends_of() {  # the depends= field of the module's .modinfo section
  objcopy -O binary --only-section=.modinfo "$1" /dev/stdout | tr '\0' '\n' | sed -n 's/^depends=//p' | tr ',' ' '
}

# Depth first, dependencies before the module: the insmod order.
declare -A seen
order=()
visit() {
  local key=${1//-/_}
  [[ -n ${seen[$key]:-} ]] && return 0
  seen[$key]=1
  local src=${file_of[$key]:-}
  [[ -n $src ]] || { say "module $1 is not in $package"; exit 1; }
  plain_module "$src" "$dest/modules/$key.ko"
  local dep
  for dep in $(depends_of "$dest/modules/$key.ko"); do visit "$dep"; done
  order+=("$key")
}
for m in "${roots[@]}"; do visit "$m"; done
printf '%s\n' "${order[@]}" >"$dest/modules/order"

rm -rf "$cache/download"
echo "$wanted" >"$dest/ready"
# An older kernel is of no more use.
find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$package" -exec rm -rf {} +
say "guest kernel $package with ${#order[@]} modules in $dest"
echo "$dest"
