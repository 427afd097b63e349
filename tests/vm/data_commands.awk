# Compares the controller's data commands (the READ, WRITE and FORMAT lines
# of fdc_commands.awk) with the list a job should cause, in order:
#
#   awk -f data_commands.awk EXPECTED ACTUAL
#
# An expected line is "NAME CYLINDER HEAD SECTOR COUNT [optional]"; a COUNT
# of "*" takes any run that stays inside the cylinder (the floppy driver reads
# on to the end of the cylinder into its own buffer), and an optional line may
# be missing. Every command must also have ended normally. Prints the first
# difference with the commands around it and exits 1, or prints how many
# commands matched.
FNR == NR { want[++nw] = $0; next }
$1 == "READ" || $1 == "WRITE" || $1 == "FORMAT" { got[++ng] = $0 }

function matches(w, g,   a, b) {
  split(w, a, " "); split(g, b, " ")
  if (a[1] != b[1] || a[2] != b[2] || a[3] != b[3] || a[4] != b[4] || b[6] != "ok") return 0
  if (a[5] == "*") return b[5] >= 1 && b[3] * 18 + b[4] + b[5] - 1 <= 36
  return a[5] == b[5]
}

END {
  i = 1; j = 1
  while (i <= nw) {
    if (j <= ng && matches(want[i], got[j])) { i++; j++; continue }
    if (want[i] ~ / optional$/) { i++; continue }
    break
  }
  if (i > nw && j > ng) { printf "%d data commands as expected\n", ng; exit 0 }
  printf "data command %d of %d differs from expected line %d of %d:\n", j, ng, i, nw
  for (k = -4; k <= 6; k++) {
    if (i + k < 1 && j + k < 1) continue
    if (i + k > nw && j + k > ng) break
    printf "  %s %-30s got %s\n", (k == 0 ? ">" : " "), (i + k >= 1 && i + k <= nw ? want[i + k] : "(nothing)"), \
      (j + k >= 1 && j + k <= ng ? got[j + k] : "(nothing)")
  }
  exit 1
}
