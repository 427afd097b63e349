// The terminal description that curses falls back to when the terminal
// database does not know TERM, or when the machine has no database at all (a
// minimal container, a rescue system): the ANSI/VT100 subset in
// fallback.terminfo, compiled by tic at build time and carried in the program.
//
// curses asks _nc_fallback2 for an entry after its database lookup failed;
// the library's own version knows none (Debian builds it without
// fallbacks). Linked statically, this definition takes its place (the link
// asks for it first, see CMakeLists.txt), and the link fails loudly (a
// second definition) should the library's ever be pulled in as well.
#define NCURSES_INTERNALS  // TERMTYPE2 and _nc_read_termtype, as tic uses them
#include <curses.h>
#include <term.h>

#include <cstring>
#include <vector>

extern "C" const unsigned char tarnwell_fallback_terminfo[], tarnwell_fallback_terminfo_end[];

extern "C" const TERMTYPE2* _nc_fallback2(const char* name) {
  // A terminal that calls itself dumb gets no cursor addressing.
  if (name && std::strcmp(name, "dumb") == 0) return nullptr;
  static TERMTYPE2 entry;
  static bool loaded = false;
  if (!loaded) {
    // curses may point into the buffer it reads from: it stays for good.
    static std::vector<char> compiled(tarnwell_fallback_terminfo, tarnwell_fallback_terminfo_end);
    // 1: the entry was read (TGETENT_YES).
    if (_nc_read_termtype(&entry, compiled.data(), static_cast<int>(compiled.size())) != 1) return nullptr;
    loaded = true;
  }
  return &entry;
}
