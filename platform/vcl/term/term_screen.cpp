#include "platform/vcl/term/term_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/vcl/term/held_output.h"
#include "support/leftovers.h"

// A sanitizer that finds a fault reports it on standard error and ends the
// program without a signal: its death callback gives the terminal back, and
// with it the held report.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWELL_SANITIZER_DEATH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TARNWELL_SANITIZER_DEATH 1
#endif
#endif
#ifdef TARNWELL_SANITIZER_DEATH
#include <sanitizer/common_interface_defs.h>
#endif

namespace {
// What a signal handler needs to put the terminal back; set up before curses
// mode starts, and only read inside the handler.
volatile std::sig_atomic_t g_cursesMode = 0;
volatile std::sig_atomic_t g_interrupt = 0;
volatile std::sig_atomic_t g_endSignal = 0;  // SIGHUP or SIGTERM waiting for the wizard to end
int g_fd = -1;
termios g_saved{};
char g_reset[512];
size_t g_resetLength = 0;
// Every signal whose default action ends the program (SIGINT asks instead,
// and SIGXFSZ is caught by the program so that a write too large fails).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT, SIGTERM,  SIGHUP,
                                 SIGQUIT, SIGTRAP,   SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU,
                                 SIGPIPE, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];
bool g_atexit = false;
SCREEN* g_screen = nullptr;
FILE* g_output = nullptr;  // the terminal, as curses writes to it

// Async-signal-safe: writes the saved reset sequence and the saved modes,
// then what the program wrote meanwhile.
void restoreTerminal() {
  if (g_cursesMode) {
    g_cursesMode = 0;
    if (g_resetLength > 0) {
      ssize_t ignored = write(g_fd, g_reset, g_resetLength);
      (void)ignored;
    }
    tcsetattr(g_fd, TCSANOW, &g_saved);
  }
  HeldOutput::releaseFromSignal();
}

void onFatalSignal(int sig) {
  restoreTerminal();
  leftovers_removeall();  // what the job made and had not filled yet
  // The signal's earlier course: the default action, or whoever handled it
  // before (a sanitizer, say).
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

void onInterrupt(int) { g_interrupt = 1; }

// SIGHUP (the terminal went away) and SIGTERM end the program as well, but
// not in the middle of a cylinder: the wizard sees the signal at its next
// pump, a job under way stops after its cylinder, and the program then
// ends by the signal (endNow). A second one ends it at once.
void onEndSignal(int sig) {
  if (g_endSignal) return onFatalSignal(sig);
  g_endSignal = sig;
}
bool endsLater(int sig) { return sig == SIGHUP || sig == SIGTERM; }
}  // namespace

#ifdef TARNWELL_SANITIZER_DEATH
// Called by every sanitizer at the end of a report (UndefinedBehaviorSanitizer
// ends the program without the death callback, and says its summary only
// when asked to): the terminal back first, so the report so far comes out,
// then the summary line it would have printed.
extern "C" const char* __ubsan_default_options() { return "print_summary=1"; }
extern "C" void __sanitizer_report_error_summary(const char* summary) {
  restoreTerminal();
  if (!summary) return;
  ssize_t ignored = write(STDERR_FILENO, summary, std::strlen(summary));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}
#endif

namespace {

void atExit() { restoreTerminal(); }

// Closes curses' own stream on the terminal and lets the held output out.
void giveOutputBack() {
  if (g_output && g_output != stdout) std::fclose(g_output);
  g_output = nullptr;
  HeldOutput::release();
}

// Appends a terminfo string without its padding ("$<5>").
void appendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (!value || value == reinterpret_cast<char*>(-1)) return;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    if (g_resetLength + 1 < sizeof g_reset) g_reset[g_resetLength++] = *p;
  }
}

// Notes how every signal was handled before curses came (curses puts in
// handlers of its own for some).
// The fatal signals above and the real-time ones, which end the program too.
template <typename Visit>
void forEachFatalSignal(Visit visit) {
  for (int sig : kFatalSignals) visit(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < NSIG; ++sig) visit(sig);
}

void saveHandlers() {
  forEachFatalSignal([](int sig) { sigaction(sig, nullptr, &g_previous[sig]); });
  sigaction(SIGINT, nullptr, &g_previous[SIGINT]);
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  g_endSignal = 0;
  forEachFatalSignal([&](int sig) {
    if (g_previous[sig].sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup
    action.sa_handler = endsLater(sig) ? onEndSignal : onFatalSignal;
    sigaction(sig, &action, nullptr);
    g_installed[sig] = true;
  });
  struct sigaction interrupt {};
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_handler = onInterrupt;
  sigaction(SIGINT, &interrupt, nullptr);
  g_installed[SIGINT] = true;
#ifdef TARNWELL_SANITIZER_DEATH
  __sanitizer_set_death_callback(restoreTerminal);
#endif
}

void removeHandlers() {
#ifdef TARNWELL_SANITIZER_DEATH
  __sanitizer_set_death_callback(nullptr);
#endif
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_installed[sig]) continue;
    sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
}

short colorPair(std::uint8_t color) {
  switch (color) {
    case kTermBlue: return 1;
    case kTermBar: return 2;
    default: return 0;
  }
}

const cchar_t* lineGlyph(char32_t ch) {
  switch (ch) {
    case kTermHLine: return WACS_HLINE;
    case kTermVLine: return WACS_VLINE;
    case kTermULCorner: return WACS_ULCORNER;
    case kTermURCorner: return WACS_URCORNER;
    case kTermLLCorner: return WACS_LLCORNER;
    case kTermLRCorner: return WACS_LRCORNER;
    case kTermLTee: return WACS_LTEE;
    case kTermRTee: return WACS_RTEE;
    default: return nullptr;
  }
}
}  // namespace

bool TermScreen::available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

namespace {
std::string g_openProblem;

// A console or a serial line keeps its size; a terminal window can be made larger.
bool resizable(int fd) {
  int keyboard = 0;
  if (ioctl(fd, KDGKBTYPE, &keyboard) == 0) return false;
  serial_struct serial{};
  return ioctl(fd, TIOCGSERIAL, &serial) != 0;
}
}  // namespace

std::string TermScreen::drawProblem() {
  const char* name = std::getenv("TERM");
  const std::string type = std::string("the terminal type \"") + (name ? name : "") + "\" (TERM)";
  // The description alone, read without touching the terminal.
  TERMINAL* const before = cur_term;
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    set_curterm(before);
    return type + " is not one that can be drawn in here";
  }
  const char* const move = tigetstr(const_cast<char*>("cup"));
  const bool addressing = move && move != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  set_curterm(before);
  if (!addressing) return type + " cannot move the cursor";
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row < 24 || size.ws_col < 80) && !resizable(STDOUT_FILENO))
    return "the terminal is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
           ", smaller than 80 x 24, and cannot be made larger";
  return std::string();
}

std::string TermScreen::openProblem() { return g_openProblem; }

bool TermScreen::open() {
  if (open_) return true;
  if (!available()) return false;
  g_openProblem = drawProblem();
  if (!g_openProblem.empty()) return false;
  std::setlocale(LC_CTYPE, "");
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
  // What the program writes to stdout and stderr must not scroll the
  // screen: it is held and shown once the terminal is given back.
  g_output = stdout;
  if (HeldOutput::begin()) {
    const int terminal = fcntl(HeldOutput::terminalFd(), F_DUPFD_CLOEXEC, 3);
    g_output = terminal >= 0 ? fdopen(terminal, "w") : nullptr;
    if (!g_output) {
      if (terminal >= 0) ::close(terminal);
      HeldOutput::release();
      g_output = stdout;
    }
  }
  g_fd = fileno(g_output);
  saveHandlers();
  SCREEN* screen = newterm(nullptr, g_output, stdin);
  if (!screen) {
    giveOutputBack();
    return false;
  }
  set_term(screen);
  g_screen = screen;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_BLUE, -1);
    init_pair(2, COLOR_WHITE, COLOR_BLUE);
  }
  // What puts the terminal back: leave the alternate screen and keypad mode,
  // plain attributes, a visible cursor.
  g_resetLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) appendCapability(cap);
  installHandlers();
  if (!g_atexit) {
    std::atexit(atExit);
    g_atexit = true;
  }
  g_cursesMode = 1;
  open_ = true;
  clear();
  return true;
}

void TermScreen::close() {
  if (!open_) return;
  if (!suspended_) endwin();
  g_cursesMode = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  removeHandlers();
  delscreen(g_screen);
  g_screen = nullptr;
  open_ = false;
  suspended_ = false;
  giveOutputBack();
}

void TermScreen::suspend() {
  if (!open_ || suspended_) return;
  def_prog_mode();
  endwin();
  g_cursesMode = 0;
  HeldOutput::pause();
  suspended_ = true;
}

void TermScreen::resume() {
  if (!open_ || !suspended_) return;
  HeldOutput::resume();
  reset_prog_mode();
  g_cursesMode = 1;
  suspended_ = false;
  redrawAll();
}

int TermScreen::rows() const { return open_ ? LINES : 0; }
int TermScreen::cols() const { return open_ ? COLS : 0; }

void TermScreen::redrawAll() {
  if (open_) clearok(curscr, TRUE);
}

void TermScreen::show(const TermCanvas& canvas) {
  if (!open_ || suspended_) return;
  const bool colors = has_colors();
  const int rowsShown = std::min(canvas.rows(), LINES), colsShown = std::min(canvas.cols(), COLS);
  for (int row = 0; row < rowsShown; ++row) {
    for (int col = 0; col < colsShown; ++col) {
      const TermCell& cell = canvas.at(row, col);
      attr_t attrs = A_NORMAL;
      if (cell.attr & kTermBold) attrs |= A_BOLD;
      if (cell.attr & kTermUnderline) attrs |= A_UNDERLINE;
      if (cell.attr & kTermReverse) attrs |= A_REVERSE;
      if (cell.attr & kTermDim) attrs |= A_DIM;
      short pair = colors ? colorPair(cell.color) : 0;
      // With colours the bar is white on blue; without, reverse video.
      if (pair == 2) attrs &= ~A_REVERSE;
      if (const cchar_t* glyph = lineGlyph(cell.ch)) {
        cchar_t shown = *glyph;
        shown.attr |= attrs;
        mvadd_wch(row, col, &shown);
        continue;
      }
      wchar_t text[2] = {static_cast<wchar_t>(cell.ch), L'\0'};
      cchar_t shown;
      setcchar(&shown, text, attrs, pair, nullptr);
      mvadd_wch(row, col, &shown);
    }
  }
  refresh();
}

TermKey TermScreen::readKey(int timeoutMs) {
  if (!open_ || suspended_) return {};
  timeout(timeoutMs);
  wint_t ch = 0;
  const int got = get_wch(&ch);
  if (got == ERR) return {};
  if (got == KEY_CODE_YES) {
    switch (ch) {
      case KEY_BTAB: return termKey(TermKeyKind::kBackTab);
      case KEY_UP: return termKey(TermKeyKind::kUp);
      case KEY_DOWN: return termKey(TermKeyKind::kDown);
      case KEY_LEFT: return termKey(TermKeyKind::kLeft);
      case KEY_RIGHT: return termKey(TermKeyKind::kRight);
      case KEY_HOME: return termKey(TermKeyKind::kHome);
      case KEY_END: return termKey(TermKeyKind::kEnd);
      case KEY_BACKSPACE: return termKey(TermKeyKind::kBackspace);
      case KEY_DC: return termKey(TermKeyKind::kDelete);
      case KEY_ENTER: return termKey(TermKeyKind::kEnter);
      case KEY_RESIZE: return termKey(TermKeyKind::kResize);
      default: return {};
    }
  }
  switch (ch) {
    case L'\t': return termKey(TermKeyKind::kTab);
    case L'\r':
    case L'\n': return termKey(TermKeyKind::kEnter);
    case 3: return termKey(TermKeyKind::kCtrlC);
    case 12: return termKey(TermKeyKind::kRedraw);
    case 8:
    case 127: return termKey(TermKeyKind::kBackspace);
    case 27: {
      // Escape alone, or Alt with a key: the terminal sends both bytes at once.
      timeout(0);
      wint_t next = 0;
      if (get_wch(&next) == OK && next > 32 && next != 127) return termKey(TermKeyKind::kAlt, next);
      return termKey(TermKeyKind::kEscape);
    }
    default:
      if (ch < 32 || ch == 127) return {};
      return termKey(TermKeyKind::kChar, static_cast<char32_t>(ch));
  }
}

int TermScreen::endSignal() { return g_endSignal; }

void TermScreen::endNow() {
  const int sig = g_endSignal;
  if (sig) onFatalSignal(sig);
}

bool TermScreen::takeInterrupt() {
  if (!g_interrupt) return false;
  g_interrupt = 0;
  return true;
}
