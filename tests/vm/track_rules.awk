# The rules a whole-disk job keeps with a floppy, checked on its controller
# commands (fdc_commands.awk); prints one line per broken rule, naming the
# first command that broke it, and nothing when all hold:
#
#   awk -v format=1 [-v last=79] [-v boot=1] -f track_rules.awk commands.txt
#
# (a stopped job: last = its last cylinder, boot=0)
#
#   every-track-formatted  (format=1) FORMAT of both heads of every cylinder
#                          up to the last
#   formatted-before-use   (format=1) no READ or WRITE on a cylinder before
#                          both its tracks are formatted, but for the read of
#                          sector 0 that decides whether to format at all
#   boot-sector-last       (boot=1) the last WRITE is sector 0 alone
#   failed-command         every data command ended normally
BEGIN { if (last == "") last = 79; if (boot == "") boot = 1 }
$1 != "READ" && $1 != "WRITE" && $1 != "FORMAT" { next }
{ k++ }
$6 != "ok" && !failed { failed = "command " k ": " $0 }
$1 == "FORMAT" { done[$2, $3] = 1; formats++; next }
$1 == "WRITE" { lastwrite = $0; writes++ }
format && !early && !(done[$2, 0] && done[$2, 1]) && !(formats == 0 && writes == 0 && $1 == "READ" && $2 == 0 && $3 == 0 && $4 == 1) {
  early = "command " k ": " $0 " before cylinder " $2 " is formatted"
}
END {
  if (format)
    for (c = 0; c <= last; c++)
      for (h = 0; h < 2; h++)
        if (!done[c, h]) { printf "every-track-formatted: cylinder %d head %d never formatted\n", c, h; c = last + 1; break }
  if (early) print "formatted-before-use: " early
  split(lastwrite, w, " ")
  if (boot && !(w[1] == "WRITE" && w[2] == 0 && w[3] == 0 && w[4] == 1 && w[5] == 1)) print "boot-sector-last: the last write is " (lastwrite == "" ? "missing" : lastwrite)
  if (failed) print "failed-command: " failed
}
