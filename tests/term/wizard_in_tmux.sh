#!/usr/bin/env bash
# Drives setup.exe in a terminal with no display, as a user reaching the
# machine over SSH would: a private tmux server, keys sent with send-keys,
# the screen read with capture-pane.
#
#   wizard_in_tmux.sh SCENARIO SETUP_EXE SETUPTOOL FLOPPY_IMAGE [MAKE_DAMAGED_SETUP]
#
# The program runs as a copy in a temporary folder with FLOPPY_IMAGE packed
# into it (so that its error log lands there too), drive A: and B: being
# image files in that folder.
#
# Scenarios:
#   walk     pages, Back and Next, the drive list and the check box from the
#            keyboard; the exit question answered No (Escape, Ctrl-C) and
#            then Yes (the Close button)
#   link     a web link hands the terminal to the opener and shows the
#            address when no browser could be started
#   full     writes the disk to an image file; it must equal FLOPPY_IMAGE;
#            Finish ends the program without a question
#   stop     a close request during the job, answered Yes: the job stops and
#            the drive page comes back; then the exit question, Yes
#   stop-exit a stop confirmed, and before the job sees it, the exit
#            question answered Yes: the window closes and the program ends
#            once the job stops
#   damaged  a program whose cylinder 40 block is damaged: the codec's box
#            and, after OK, a whole screen on the drive page; the job's
#            "Error Decompressing." line is held back while the wizard owns
#            the terminal and shows below it after exit
#   signal-N the program killed by signal N: the terminal is given back
#   hangup-job, term-job  SIGHUP (the terminal closed) or SIGTERM while the
#            job writes: the job stops after its cylinder (no track is left
#            formatted but unwritten), no boot sector, the terminal is given
#            back and the program ends by the signal (129, 143)
#   refused  drive A: a folder: marked in the list; Next shows the refusal
#            with its cause and stays on the drive page
#   image-file  "Image file…" in the drive list: the path field with Tab
#            completion names a new file, which then stands in the list; an
#            existing file asks before it would be replaced (No: the field
#            again; Escape: the choice stays); Next writes the new file, which
#            must equal FLOPPY_IMAGE, and leaves A: alone
#   dumb     TERM=dumb, a terminal that cannot move the cursor: nothing is
#            drawn; one message on standard error points to --write and
#            --list-drives, exit status 2
#   file-size-limit  run under "ulimit -f 64": making the blank image A: fails
#            with an error box, and the program goes on
#
# Every scenario ends with the terminal as it was: the normal screen, a
# visible cursor, canonical mode with echo.
set -euo pipefail
scenario=$1
program=$(readlink -f "$2")
setuptool=$3
floppy=$(readlink -f "$4")
damage=${5:-}

work=$(mktemp -d)
sock=$work/tmux.sock
status_file=$work/status
source "$(dirname "$0")/../common/tmux_session.sh"
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

exe=$work/setup.exe
"$setuptool" pack --host "$program" --image "$floppy" --output "$exe" >/dev/null || fail "cannot pack $floppy"
if [[ $scenario == damaged ]]; then
  [[ -n $damage ]] || fail "no MAKE_DAMAGED_SETUP given"
  "$damage" block "$exe" "$exe" || fail "cannot damage the program"
fi

# A fake opener on PATH records the address and fails, as xdg-open does on a
# machine without any browser.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened"
echo "xdg-open: no method available for opening '\$1'"
exit 3
EOS
chmod +x "$work/bin/xdg-open"

# The pane runs a shell line: a marker, the program (its pid kept), the exit
# status, then the terminal modes; it stays open for the checks.
limit=
[[ $scenario == file-size-limit ]] && limit="ulimit -f 64;"
term=
[[ $scenario == dumb ]] && term="TERM=dumb"
[[ $scenario == refused ]] && mkdir "$work/a.img"
# Where a scenario keeps what the screen showed (TARNWELL_SCREENSHOTS, to be looked at).
keep_screen() { [[ -n ${TARNWELL_SCREENSHOTS:-} ]] && tm capture-pane -p -t w >"$TARNWELL_SCREENSHOTS/term-$1.txt" || true; }
cat >"$work/run.sh" <<EOS
#!/bin/sh
echo "before setup.exe"
sh -c '$limit echo \$\$ > "$work/pid"; exec env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:\$PATH" $term \
  TARNWELL_DRIVE_A="$work/a.img" TARNWELL_DRIVE_B="$work/b.img" "$exe"'
echo \$? > "$work/status"
echo "modes: \$(stty -a | tr '\n' ' ' | grep -oE '(-?icanon|-?echo) ' | tr -d '\n') "
sleep 600
EOS
chmod +x "$work/run.sh"
tm -f /dev/null new-session -d -s w -x 80 -y 24 "$work/run.sh"
tm set-option -t w -g status off >/dev/null

if [[ $scenario == dumb ]]; then
  [[ $(wait_exit) == 2 ]] || fail "exit status $(cat "$work/status")"
  # The message wraps at 80 columns: read it joined.
  said=$(tm capture-pane -p -J -t w | tr -d '\n')
  for part in "no window could be shown" "the wizard cannot be drawn in this terminal" \
    'the terminal type "dumb" (TERM) cannot move the cursor' '"setup.exe --write A: --yes"' \
    '"setup.exe --list-drives"'; do
    [[ $said == *"$part"* ]] || fail "not said: $part"
  done
  for frame in "┌" "─" "Welcome" "Tarnwell 1.07"; do
    expect_not_screen "$frame"
  done
  wait_for "modes:"
  modes=" $(screen | grep -- "modes:" | sed 's/.*modes://') "
  [[ $modes == *" icanon "* && $modes == *" echo "* ]] || fail "terminal modes changed:$modes"
  echo "ok: $scenario"
  exit 0
fi

wait_for "Welcome to the Tarnwell Setup"
expect_screen "Tarnwell 1.07"
expect_screen "[ Next > ]"

case $scenario in
  walk)
    # The exit question, No: by Escape and by Ctrl-C.
    keys Escape
    wait_for "Are you sure you wish to exit?"
    expect_screen "Confirm"
    # The footer shows the question's keys: Escape does nothing there.
    expect_not_screen "Esc: close"
    keys n
    wait_gone "Are you sure you wish to exit?"
    expect_screen "Welcome to the Tarnwell Setup"
    # Next by its accelerator; Back by Alt and its letter.
    keys M-n
    wait_for "Please select the floppy drive"
    # An image file is no disk to insert: the page names the file.
    expect_screen "Click Next to write the image file:"
    expect_screen "$work/a.img"
    expect_not_screen "Please insert a 1.44mb formatted disk"
    expect_screen "[ A:  $work/a.img (new image file)"
    keys M-b
    wait_for "Welcome to the Tarnwell Setup"
    keys Enter  # Back is disabled on page 1: Enter does nothing there
    sleep 0.3
    expect_screen "Welcome to the Tarnwell Setup"
    keys Tab Enter  # from Back to Next
    wait_for "Please select the floppy drive"
    # The drive list: Tab to it, Down chooses B:, Space and Up and Enter
    # through the open list back to A:, then B: by its letter.
    keys Tab Tab Down
    wait_for "[ B:  $work/b.img (new image file)"
    keys Space
    wait_for "│ A:"
    keys Up Enter
    wait_for "[ A:  $work/a.img (new image file)"
    keys b
    wait_for "[ B:  $work/b.img (new image file)"
    # The check box: Alt+F, then Space on it.
    keys M-f
    wait_for "[x] Format disk while writing."
    keys Space
    wait_for "[ ] Format disk while writing."
    keys C-c
    wait_for "Are you sure you wish to exit?"
    keys Tab Enter  # No
    wait_gone "Are you sure you wish to exit?"
    expect_screen "[ B:  $work/b.img (new image file)"
    # The Close button: Shift-Tab from the check box goes to the list; Tab
    # three times to Close; Yes by its letter.
    keys BTab Tab Tab Tab Tab Enter
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  link)
    # Shift-Tab from Next reaches the web-site link, which shows its address;
    # Enter opens it.
    keys BTab
    wait_for "Enter opens https://"
    keys Enter
    wait_for "No web browser could be started here."
    expect_screen "https://"
    grep -q "^https://" "$work/opened" || fail "the opener was not given the address"
    screen | grep -F "https://" | grep -qF "$(head -1 "$work/opened")" || fail "the box shows another address"
    keys Enter
    wait_gone "No web browser could be started here."
    expect_screen "Welcome to the Tarnwell Setup"
    # The manual link, two stops back, opens the other address.
    keys BTab Enter
    wait_for "No web browser could be started here."
    [[ $(wc -l <"$work/opened") == 2 ]] || fail "the opener ran $(wc -l <"$work/opened") times"
    [[ $(sed -n 1p "$work/opened") != $(sed -n 2p "$work/opened") ]] || fail "both links opened the same address"
    keys Escape
    wait_gone "No web browser could be started here."
    keys Escape
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  full)
    keys M-n
    wait_for "Please select the floppy drive"
    keys M-n
    wait_for "Setup is complete." 600
    expect_screen "Simply boot the disk to load Tarnwell Setup."
    expect_screen "The image file was written to:"
    expect_screen "$work/a.img"
    keep_screen finished
    expect_screen "[ Finish ]"
    expect_not_screen "Error"
    keys Enter  # Finish has the focus
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    cmp -s "$work/a.img" "$floppy" || fail "the disk written differs from the floppy image"
    ;;
  stop | stop-exit)
    keys M-n
    wait_for "Please select the floppy drive"
    # The progress page is painted by the pump that comes right before the
    # job starts; a key sent once it shows reaches the job's own pumps. The
    # program is held still while the screen is read, so that the job
    # cannot end between the look and the key.
    pid=$(cat "$work/pid")
    keys M-n
    caught=0
    for ((i = 0; i < 2000 && !caught; i++)); do
      kill -STOP "$pid"
      shown=$(screen)
      if [[ $shown == *"Please wait while the disk"* && $shown != *"100%"* ]]; then
        keys Escape
        caught=1
      fi
      kill -CONT "$pid"
      [[ $shown == *"Setup is complete."* ]] && fail "the job ended before a key could reach it"
    done
    ((caught)) || fail "the progress page did not show"
    wait_for "Stop creating disk?"
    expect_screen "Please wait while the disk"
    if [[ $scenario == stop-exit ]]; then
      # The second Escape is read by the same pump as the Yes, so the job
      # has not looked at the stop yet.
      keys y Escape
      wait_for "Are you sure you wish to exit?"
      expect_screen "Please wait while the disk"
      keys y
      [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
      expect_terminal_restored
      echo "ok: $scenario"
      exit 0
    fi
    keys y
    wait_for "Please select the floppy drive"
    expect_not_screen "Error"
    expect_screen "[ Next > ]"
    expect_screen "The image file has no boot sector and must be written again."
    keep_screen stopped
    # Stopped early: the boot sector, written last, is not on the disk.
    cmp -s "$work/a.img" "$floppy" && fail "the whole disk was written although the job was stopped"
    keys Escape
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  refused)
    keys M-n
    wait_for "Please select the floppy drive"
    expect_screen "[ A:  $work/a.img (folder)"
    keys M-n
    # A file is spoken of as a file, and the box is shown on the drive page:
    # the progress page never comes.
    wait_for "Unable to write the image file."
    expect_not_screen "formatted as 1.44mb."
    expect_not_screen "Please wait while the disk"
    said=$(tm capture-pane -p -J -t w | tr -d '\n')
    [[ $said == *"$work/a.img is a folder."* ]] || fail "the box does not name the folder"
    keep_screen refused-box
    keys Enter
    wait_gone "Unable to write the image file."
    expect_screen "Please select the floppy drive"
    expect_screen "A: cannot be written: a folder."
    expect_not_screen "has no boot sector"
    keys Escape
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  image-file)
    mkdir "$work/gotek" "$work/games"
    head -c 1474560 /dev/zero >"$work/old.img"
    keys M-n
    wait_for "Please select the floppy drive"
    # The list is two Tabs from Next; Down past B: is "Image file…".
    keys Tab Tab Down
    wait_for "[ B:  $work/b.img (new image file)"
    expect_not_screen "File name:"
    keys Down
    wait_for "File name:"
    expect_screen "tarnwell.img"  # the name it suggests, in the current folder
    keep_screen image-file-field
    # A path of our own: the suggestion cleared, Tab lists the two folders
    # starting with g, then completes gotek/.
    keys End
    for ((i = 0; i < 20; i++)); do keys C-h C-h C-h C-h C-h C-h C-h C-h C-h C-h; done
    keys -l "$work/g"
    keys Tab
    wait_for "games/  gotek/"
    keys -l "o"
    keys Tab
    wait_for "$work/gotek/"
    keys -l "tarnwell"
    keep_screen image-file-typed
    keys Enter  # a name without extension gets .img
    wait_gone "File name:"
    wait_for "/tarnwell.img (new image file)"
    keep_screen image-file-chosen
    [[ ! -e $work/gotek/tarnwell.img ]] || fail "choosing the file made it"
    # An existing file: the question; No goes back to the field, Escape there
    # keeps the new file chosen.
    keys Down
    wait_for "File name:"
    for ((i = 0; i < 20; i++)); do keys C-h C-h C-h C-h C-h C-h C-h C-h C-h C-h; done
    keys -l "$work/old.img"
    keys Enter
    wait_for "already exists."
    expect_screen "Do you want to replace it?"
    keep_screen image-file-replace
    keys n
    wait_for "File name:"
    expect_screen "old.img"
    keys Escape
    wait_gone "File name:"
    wait_for "/tarnwell.img (new image file)"
    keys M-n
    wait_for "Setup is complete." 600
    expect_screen "The image file was written to:"
    expect_screen "gotek/tarnwell.img"
    keep_screen image-file-finished
    keys Enter
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    cmp -s "$work/gotek/tarnwell.img" "$floppy" || fail "the file written differs from the floppy image"
    [[ ! -e $work/a.img ]] || fail "drive A: was written"
    cmp -s "$work/old.img" <(head -c 1474560 /dev/zero) || fail "the file kept was changed"
    ;;
  damaged)
    keys M-n
    wait_for "Please select the floppy drive"
    keys M-n
    wait_for "Failed CRC" 600
    expect_screen "ccm_decompress1"
    expect_not_screen "Error Decompressing."
    keys Enter
    wait_for "Please select the floppy drive"
    wait_gone "Failed CRC"
    # The whole frame: its top line with the title, the keys in its bottom
    # line, and nothing the job wrote.
    screen | head -n 1 | grep -qF "Tarnwell 1.07" || fail "the frame's top line is gone"
    screen | sed -n 24p | grep -qF "Tab: next" || fail "the frame's bottom line is gone"
    expect_not_screen "Error Decompressing."
    expect_screen "[ Next > ]"
    keys Escape
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    # Below the line from before the program, once the terminal is back.
    wait_for "modes:"
    screen | grep -A3 -F "before setup.exe" | grep -qxF "Error Decompressing." ||
      fail "the held line did not show after exit"
    grep -qF "Failed CRC" "$work/setup.err" || fail "the error log has no entry"
    ;;
  file-size-limit)
    keys M-n
    wait_for "Please select the floppy drive"
    keys M-n
    wait_for "Unable to write the image file"
    keys Enter
    wait_for "Please select the floppy drive"
    [[ ! -s $work/a.img ]] || fail "a cut image was left: $(stat -c %s "$work/a.img")"
    keys Escape
    wait_for "Are you sure you wish to exit?"
    keys y
    [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$work/status")"
    ;;
  hangup-job | term-job)
    sig=HUP
    [[ $scenario == term-job ]] && sig=TERM
    keys M-n
    wait_for "Please select the floppy drive"
    pid=$(cat "$work/pid")
    keys M-n
    sent=0
    for ((i = 0; i < 2000 && !sent; i++)); do
      kill -STOP "$pid"
      shown=$(screen)
      if [[ $shown == *"Please wait while the disk"* && $shown != *"100%"* ]]; then
        kill -s "$sig" "$pid"
        sent=1
      fi
      kill -CONT "$pid"
      [[ $shown == *"Setup is complete."* ]] && fail "the job ended before the signal could reach it"
    done
    ((sent)) || fail "the progress page did not show"
    status=$(wait_exit)
    [[ $status == $((128 + $(kill -l "$sig"))) ]] || fail "exit status $status after SIG$sig"
    # The image has no filler byte (0xF6): a cylinder formatted and not
    # written shows it; after a whole cylinder there is none.
    [[ -f $work/a.img ]] || fail "no image file"
    cmp -s "$work/a.img" "$floppy" && fail "the whole disk was written although the job was stopped"
    cmp -s <(head -c 512 "$work/a.img") <(head -c 512 /dev/zero) || fail "the boot sector was written"
    fillers=$(tr -cd '\366' <"$work/a.img" | wc -c)
    ((fillers == 0)) || fail "the job ended inside a cylinder: $fillers filler bytes left"
    ;;
  signal-*)
    sig=${scenario#signal-}
    keys M-n
    wait_for "Please select the floppy drive"
    kill -s "$sig" "$(cat "$work/pid")"
    status=$(wait_exit)
    [[ $status != 0 ]] || fail "the program ended well after SIG$sig"
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
expect_terminal_restored
echo "ok: $scenario"
