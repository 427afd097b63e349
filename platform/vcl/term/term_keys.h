// Keys as the terminal renderer acts on them, whatever the terminal sent.
#pragma once

enum class TermKeyKind {
  None,
  Char,  // a printable character, Space included
  Alt,   // Alt with a character (Escape then the character)
  Tab,
  BackTab,  // Shift-Tab
  Enter,
  Escape,
  CtrlC,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Redraw,  // Ctrl-L
  Resize,  // the terminal changed size
};

struct TermKey {
  TermKeyKind kind = TermKeyKind::None;
  char32_t ch = 0;  // for Char and Alt
};

inline TermKey termKey(TermKeyKind kind, char32_t ch = 0) { return TermKey{kind, ch}; }
inline bool termIsPress(const TermKey& key) {
  return key.kind == TermKeyKind::Enter || (key.kind == TermKeyKind::Char && key.ch == U' ');
}
