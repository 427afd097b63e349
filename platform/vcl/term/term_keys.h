// Keys as the terminal renderer acts on them, whatever the terminal sent.
#pragma once

enum class TermKeyKind {
  kNone,
  kChar,  // a printable character, Space included
  kAlt,   // Alt with a character (Escape then the character)
  kTab,
  kBackTab,  // Shift-Tab
  kEnter,
  kEscape,
  kCtrlC,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kBackspace,
  kDelete,
  kRedraw,  // Ctrl-L
  kResize,  // the terminal changed size
};

struct TermKey {
  TermKeyKind kind = TermKeyKind::kNone;
  char32_t ch = 0;  // for Char and Alt
};

inline TermKey termKey(TermKeyKind kind, char32_t ch = 0) { return TermKey{kind, ch}; }
inline bool termIsPress(const TermKey& key) {
  return key.kind == TermKeyKind::kEnter || (key.kind == TermKeyKind::kChar && key.ch == U' ');
}
