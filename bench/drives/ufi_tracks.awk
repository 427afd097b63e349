# The commands a whole disk costs a USB floppy drive, from the log of the
# drive tests' UFI drive emulator (tests/vm/ufi_drive.c):
#
#   awk -v title=TEXT -v goal=SECONDS -f ufi_tracks.awk ufi.log
#
# Counts per track the FORMAT UNIT commands, the WRITEs and the read-backs
# (READs with FUA; reads without are the kernel's and the media check's),
# names every track that needed more than one of each (the kernel sends the
# last 8 sectors of the disk one by one), and gives the time from the first
# FORMAT or WRITE to the last command of the job against the goal.
/^(FORMAT|WRITE|READ) / {
  line = $0
  sub(/ \| cdb .*/, "", line)
  t = $NF; sub(/^t=/, "", t)
  split(line, f, " ")
  if (f[1] == "READ" && f[4] != "fua") next
  track = f[1] == "FORMAT" ? f[2] * 2 + f[3] : int(f[2] / 18)
  n[f[1], track]++
  if (f[1] != "READ" && first == "") first = t
  if (first != "") last = t
  total[f[1]]++
}
END {
  print title
  extra = 0
  for (track = 0; track < 160; track++) {
    fmt = n["FORMAT", track] + 0; wr = n["WRITE", track] + 0; rd = n["READ", track] + 0
    if ((fmt > 1) || wr > 1 || rd > 1) {
      printf "  track %3d (cylinder %d, head %d): %d FORMAT, %d WRITE, %d READ\n", track, int(track / 2), track % 2, fmt, wr, rd
      extra++
    }
  }
  printf "  %d FORMAT, %d WRITE, %d read-backs; %d tracks with more than one of a kind\n", total["FORMAT"], total["WRITE"], total["READ"], extra
  seconds = last - first
  printf "  the job kept the drive %.1f s (goal: at most %d s) %s\n", seconds, goal, seconds <= goal ? "ok" : "OVER"
}
