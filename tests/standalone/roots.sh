# Shared by the standalone tests: minimal chroot roots that stand for a user's
# machine. Source it; it needs $work (a scratch folder).
#
#   bare root: the C library's files (libc, libm, the loader), a static shell
#              (busybox) and /proc, nothing else: no terminal database, no
#              C++ runtime, no X, no FLTK, no ncurses.
#   X root:    the bare root plus the libraries that the window module needs
#              on this machine (by ldd), and the fonts with their
#              configuration.
# Roots are unmounted and removed on exit (cleanup_roots).

roots=()

# copy_into ROOT FILE...: each file at the same path inside ROOT, links
# followed.
copy_into() {
  local root=$1 file
  shift
  for file in "$@"; do
    mkdir -p "$root$(dirname "$file")"
    cp -L "$file" "$root$file"
  done
}

# libraries_of FILE: the paths of the libraries that FILE loads on this
# machine (the loader included).
libraries_of() {
  ldd "$1" | awk '/=>/ && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' | sort -u
}

# make_bare_root ROOT MODULE: the C library's files are those that MODULE
# (the window module, which names libm) loads.
make_bare_root() {
  local root=$1 module=$2
  roots+=("$root")
  mkdir -p "$root"/{bin,proc,work}
  copy_into "$root" $(libraries_of "$module" | grep -E '/(libc\.so\.6|libm\.so\.6|ld-linux[^/]*\.so\.[0-9]+)$')
  cp /bin/busybox "$root/bin/busybox"
  chroot "$root" /bin/busybox --install -s /bin
  mount -t proc proc "$root/proc" || { echo "cannot mount /proc in $root (needs root)" >&2; exit 1; }
}

# make_x_root ROOT MODULE: the bare root, the module's libraries and the fonts.
make_x_root() {
  local root=$1 module=$2 dir
  make_bare_root "$root" "$module"
  copy_into "$root" $(libraries_of "$module")
  cp -a /etc/fonts "$root/etc/"
  for dir in /usr/share/fonts /var/cache/fontconfig; do
    [[ -d $dir ]] && mkdir -p "$root$(dirname "$dir")" && cp -a "$dir" "$root$dir"
  done
  return 0
}

# bind_into ROOT DIR: DIR appears at the same path inside ROOT.
bind_into() {
  mkdir -p "$1$2"
  mount --bind "$2" "$1$2"
}

cleanup_roots() {
  local root mountpoint
  for root in "${roots[@]}"; do
    # Innermost first; never remove anything through a mount.
    for mountpoint in $(awk -v r="$root" 'index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r); do
      umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint" 2>/dev/null || true
    done
    if awk -v r="$root" 'index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
      echo "still mounted under $root; left in place" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  done
}
