# Shared by the terminal tests: the program in a pane of a private tmux
# server, keys sent with send-keys, the screen read with capture-pane.
# Source it after setting $sock (the server's socket), $scenario (for the
# messages) and $status_file (where the pane writes the program's exit
# status). The pane is "w"; a script may define fail_details to say more
# when a check fails.

tm() { tmux -S "$sock" "$@"; }
fail() {
  echo "FAIL ($scenario): $*" >&2
  echo "---- screen ----" >&2
  tm capture-pane -p -t w >&2 || true
  echo "----------------" >&2
  [[ $(type -t fail_details) == function ]] && fail_details >&2
  exit 1
}
screen() { tm capture-pane -p -t w; }
keys() { tm send-keys -t w "$@"; }
# Waits until the screen shows the text (a fixed string).
wait_for() {
  local text=$1 tries=${2:-100}
  for ((i = 0; i < tries; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "waited for: $text"
}
# Waits until the screen no longer shows the text.
wait_gone() {
  local text=$1
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  fail "still on the screen: $text"
}
expect_screen() { screen | grep -qF -- "$1" || fail "not on the screen: $1"; }
expect_not_screen() { ! screen | grep -qF -- "$1" || fail "on the screen: $1"; }
# The exit status the wrapper records when the program ends.
wait_exit() {
  for ((i = 0; i < 100; i++)); do
    [[ -s $status_file ]] && { cat "$status_file"; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}
# The terminal after the program: normal screen, cursor shown, line mode.
expect_terminal_restored() {
  wait_for "modes:"
  local flags
  flags=$(tm display-message -p -t w '#{alternate_on} #{cursor_flag}')
  [[ $flags == "0 1" ]] || fail "alternate screen / cursor after exit: $flags"
  # Back on the normal screen, the line from before the program shows again
  # (unless a crash report scrolled it away).
  [[ $scenario == signal-* ]] || expect_screen "before setup.exe"
  local modes
  modes=" $(screen | grep -- "modes:" | sed 's/.*modes://') "
  [[ $modes == *" icanon "* ]] || fail "canonical mode not restored:$modes"
  [[ $modes == *" echo "* ]] || fail "echo not restored:$modes"
  return 0
}

