// The terminal's save dialog: a box with a one-line field for the file's
// path, modal over the form. Typing edits the path (Left, Right, Home, End,
// Backspace, Delete), Tab completes it (term_path_completion.h) and lists
// the names it could still become, Enter gives it (a folder is opened
// instead: the path gets its '/' and waits for a name), Escape and Ctrl-C
// cancel.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_keys.h"

class TermPathField {
 public:
  enum class Outcome { kEditing, kChosen, kCancelled };

  // text: the path it starts with; extension: added to a new file's name
  // typed without one ("img").
  TermPathField(std::string caption, const std::string& text, std::string extension);

  Outcome handle(const TermKey& key);
  // The chosen path, "~/" taken from the home folder.
  const std::string& chosen() const { return chosen_; }
  // The path as typed, and the line under it (the names Tab found, or why
  // Enter did not take the path).
  std::string text() const;
  const std::string& note() const { return note_; }

  void paint(TermCanvas& canvas) const;
  TermRect place(const TermCanvas& canvas) const;

 private:
  void complete();
  void enter();

  std::string caption_, extension_;
  std::u32string text_;
  std::size_t cursor_ = 0;
  std::string note_;
  std::string chosen_;
};
