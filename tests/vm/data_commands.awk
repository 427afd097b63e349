# Compares the controller's data commands (the READ, WRITE and FORMAT lines
# of fdc_commands.awk) with the list a job should issue, line by line:
#
#   awk -f data_commands.awk EXPECTED ACTUAL
#
# An expected line is "NAME CYLINDER HEAD SECTOR COUNT"; a COUNT of "*" takes
# any run that stays inside the track (the floppy driver reads on to the end
# of the track into its own buffer). Every command must also have ended
# normally. Prints the first difference with the commands around it and
# exits 1, or prints how many commands matched.
FNR == NR { want[++nw] = $0; next }
$1 == "READ" || $1 == "WRITE" || $1 == "FORMAT" { got[++ng] = $0 }

function matches(w, g,   a, b) {
  split(w, a, " "); split(g, b, " ")
  if (a[1] != b[1] || a[2] != b[2] || a[3] != b[3] || a[4] != b[4] || b[6] != "ok") return 0
  if (a[5] == "*") return b[5] >= 1 && b[4] + b[5] - 1 <= 18
  return a[5] == b[5]
}

END {
  for (i = 1; i <= nw && i <= ng; i++) if (!matches(want[i], got[i])) break
  if (i > nw && i > ng) { printf "%d data commands as expected\n", ng; exit 0 }
  printf "data command %d of %d differs (expected %d):\n", i, ng, nw
  for (j = (i > 4 ? i - 4 : 1); j <= i + 6 && (j <= nw || j <= ng); j++)
    printf "  %s %-22s got %s\n", (j == i ? ">" : " "), (j <= nw ? want[j] : "(nothing)"), (j <= ng ? got[j] : "(nothing)")
  exit 1
}
