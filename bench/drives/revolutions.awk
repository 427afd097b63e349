# Per cylinder, the controller's data commands of one whole-disk job (the
# commands.txt of a drive-test run, see tests/vm/fdc_commands.awk) and the
# revolutions they cost a real drive:
#
#   awk -v title=TITLE -v goal=N -f revolutions.awk commands.txt
#
# Model, at 300 rpm (200 ms a revolution, 18 sectors a track): a command
# costs the revolutions its sectors take, rounded up to whole ones, at least
# one. A part-track command costs a whole revolution too: the controller waits
# for its first sector to come round, and the next command has missed the
# sector it needs. FORMAT lays one track in one revolution, from the index
# hole. Seeks and step times are left out. A command counts for the cylinder
# it starts on; GOAL is the most revolutions a cylinder may take. The reads
# before the first write or format (the kernel's look at a new disk, the
# media check) count as "start", what comes back to cylinder 0 after the last
# cylinder (the boot sector) as "end".
$1 == "READ" || $1 == "WRITE" || $1 == "FORMAT" {
  c = $2 + 0
  if ($1 != "READ") begun = 1
  if (c == 79) reached_end = 1
  if (!begun) c = "start"
  else if (reached_end && c == 0) c = "end"
  n[c, $1]++
  sectors = ($1 == "FORMAT") ? 18 : $5 + 0
  r = int((sectors + 17) / 18); if (r < 1) r = 1
  rev[c] += r
  total += r; commands++
  used[c] = 1
}
END {
  printf "%s\n", title
  printf "    cyl  FORMAT  WRITE  READ  revolutions\n"
  worst = 0; over = 0
  for (i = -1; i <= 80; i++) {
    c = (i < 0) ? "start" : (i == 80 ? "end" : i)
    if (!(c in used)) continue
    flag = (goal && i >= 0 && i < 80 && rev[c] > goal) ? "  over the goal" : ""
    if (flag != "") over++
    printf "  %5s  %6d  %5d  %4d  %11d%s\n", c, n[c, "FORMAT"], n[c, "WRITE"], n[c, "READ"], rev[c], flag
    if (i >= 0 && i < 80 && rev[c] > worst) worst = rev[c]
  }
  printf "  total: %d data commands, %d revolutions, at most %d a cylinder (goal %d), %d cylinders over the goal\n", \
    commands, total, worst, goal, over
  printf "  at 300 rpm: %.1f s turning the disk, seeks not counted\n", total * 0.2
}
