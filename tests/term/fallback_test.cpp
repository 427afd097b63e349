#define NCURSES_INTERNALS
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <string>

// The entry curses asks for when its database lacks the terminal.
extern "C" const TERMTYPE2* _nc_fallback2(const char* name);

namespace {

// What curses makes of a terminal type, read without a terminal.
struct Description {
  bool found = false;
  std::string cursorAddress;
  int colors = -1;
};

Description describe(const char* name) {
  Description result;
  const int null = open("/dev/null", O_WRONLY);
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(name, null, &error) == OK) {
    result.found = true;
    const char* cup = tigetstr("cup");
    if (cup && cup != reinterpret_cast<char*>(-1)) result.cursorAddress = cup;
    result.colors = tigetnum("colors");
    del_curterm(cur_term);
  }
  set_curterm(saved);
  close(null);
  return result;
}

TEST(TerminalFallback, ATerminalTheDatabaseLacksIsDrawnAsAnAnsiTerminal) {
  const Description unknown = describe("tarnwell-no-such-terminal");
  ASSERT_TRUE(unknown.found);
  EXPECT_EQ(unknown.cursorAddress, "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(unknown.colors, 8);
}

TEST(TerminalFallback, EveryTerminalButADumbOneFallsBack) {
  const struct {
    const char* name;
    bool fallsBack;
  } cases[] = {{"tarnwell-no-such-terminal", true}, {"unknown", true}, {"dumb", false}};
  for (const auto& c : cases) EXPECT_EQ(_nc_fallback2(c.name) != nullptr, c.fallsBack) << c.name;
}

}  // namespace
