// A modal message box in the terminal: caption, text and buttons, no icon.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_keys.h"

class TermBox {
 public:
  struct Button {
    std::string caption;  // with '&' before the accelerator
    int result;
  };

  // The buttons that the flags ask for (vclBoxKeys), the default focused.
  TermBox(std::string text, std::string caption, unsigned flags);

  // Acts on a key; returns the result of the button it pressed, or 0.
  // Escape and Ctrl-C answer as vclBoxKeys says (Cancel, or OK in a box with
  // OK alone; a Yes/No box wants one of its buttons).
  int handle(const TermKey& key);

  // Draws the box centred on the canvas.
  void paint(TermCanvas& canvas) const;
  // The box's size and lines of text, wrapped to fit the canvas.
  TermRect place(const TermCanvas& canvas) const;

  // The keys that work in the box, for the footer: Escape only where it
  // answers (a Yes/No question wants one of its buttons).
  std::string keysHelp() const;

  const std::vector<Button>& buttons() const { return buttons_; }
  int focus() const { return focus_; }

 private:
  std::vector<std::string> lines(int width) const;

  std::string text_, caption_;
  std::vector<Button> buttons_;
  int focus_ = 0;
  int escapeResult_ = 0;
  unsigned flags_ = 0;
};
