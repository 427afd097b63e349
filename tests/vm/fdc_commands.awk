# Turns qemu's floppy-controller port trace (-trace fdc_ioport_read
# -trace fdc_ioport_write) into the controller's commands, one a line:
#
#   NAME CYLINDER HEAD SECTOR COUNT STATUS
#
# A byte written to the data register (5) starts a command when the main
# status register (4), read just before, had its busy bit (0x10) clear; the
# bytes written after it are its parameters and the bytes read from register 5
# its result. READ and WRITE give cylinder, head and first sector in their
# parameters; the result holds where the transfer stopped, so COUNT is the
# number of sectors moved (with the multi-track bit a transfer may go on to
# head 1). FORMAT formats the track under the head: the cylinder of the last
# SEEK or RECALIBRATE, the head of its drive byte, COUNT sectors. STATUS is
# "ok" when the result's first byte reports a normal end (top bits 00), else
# the result bytes in hex. Other commands print NAME and dashes.
#
# -v debug=1 adds the command and result bytes to READ and WRITE lines.
BEGIN {
  split("", names)
  names[2] = "READTRACK"; names[3] = "SPECIFY"; names[4] = "SENSEDRIVE"
  names[5] = "WRITE"; names[6] = "READ"; names[7] = "RECALIBRATE"
  names[8] = "SENSEI"; names[9] = "WRITEDEL"; names[10] = "READID"
  names[12] = "READDEL"; names[13] = "FORMAT"; names[14] = "DUMPREG"
  names[15] = "SEEK"; names[16] = "VERSION"; names[18] = "PERPENDICULAR"
  names[19] = "CONFIGURE"; names[20] = "LOCK"; names[24] = "PARTID"
  msr = 0; n = 0
}

# Plain POSIX awk (Debian's default is mawk): hex and bits by arithmetic.
function hex(s,   v, i) {
  v = 0; s = tolower(s); sub(/^0x/, "", s)
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return v
}
function bit(v, b) { return int(v / b) % 2 }

# Sectors moved by a READ or WRITE from (c, h, r) with last sector eot. The
# controller steps on after every sector, so it ends on the sector after the
# last one moved; past the last sector of a track it goes on to head 1 with
# the multi-track bit (from head 0), else to the next cylinder.
function moved(c, h, r, eot, mt, ec, eh, er) {
  if (ec == c && eh == h) return er - r
  if (ec == c && mt && h == 0 && eh == 1) return eot - r + 1 + er - 1
  if (ec == c + 1) return eot - r + 1 + (mt && h == 0 ? eot : 0)
  return "?"
}

function flush(   op, name, drive, c, h, r, eot, mt, count, st, i) {
  if (n == 0) return
  op = cmd[0] % 32
  name = (op in names) ? names[op] : sprintf("CMD%02X", cmd[0])
  drive = cmd[1] % 4
  st = "ok"
  if (nres > 0 && int(result[0] / 64) != 0) {
    st = ""
    for (i = 0; i < nres; i++) st = st sprintf("%s%02x", i ? ":" : "", result[i])
  }
  if (name == "SEEK" && n >= 3) cyl[drive] = cmd[2]
  if (name == "RECALIBRATE") cyl[drive] = 0
  if ((name == "READ" || name == "WRITE") && n >= 9) {
    c = cmd[2]; h = cmd[3]; r = cmd[4]; eot = cmd[6]; mt = bit(cmd[0], 128)
    count = "-"
    if (nres >= 7) count = moved(c, h, r, eot, mt, result[3], result[4], result[5])
    printf "%s %d %d %d %s %s", name, c, h, r, count, st
    if (debug) {
      printf " |"; for (i = 0; i < n; i++) printf " %02x", cmd[i]
      printf " ->"; for (i = 0; i < nres; i++) printf " %02x", result[i]
    }
    printf "\n"
  } else if (name == "FORMAT" && n >= 6) {
    printf "%s %d %d %d %d %s\n", name, cyl[drive], bit(cmd[1], 4), 1, cmd[3], st
  } else {
    printf "%s - - - - %s\n", name, st
  }
  n = 0; nres = 0
}

# "fdc_ioport_read read reg 0x04 val 0x80", possibly after a pid@time: prefix.
/fdc_ioport_(read|write)/ {
  for (i = 1; i <= NF; i++) if ($i == "reg") break
  reg = hex($(i + 1)); val = hex($(i + 3))
  if ($0 ~ /fdc_ioport_read/) {
    if (reg == 4) msr = val
    else if (reg == 5 && n > 0) result[nres++] = val
  } else if (reg == 5) {
    if (!bit(msr, 16)) { flush(); nres = 0 }
    cmd[n++] = val
    if (!bit(msr, 16)) msr += 16  # busy from the first byte on, until the next status read
  }
}
END { flush() }
