// A message box responder for tests: records every box and answers from a
// script; once the script runs out it answers as nobody could be asked
// (vclBoxKeys(flags).unanswered: IDNO to a yes/no box, IDCANCEL where Cancel is).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/vcl/application.h"

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned flags;
};

class ScriptedMessageBoxes {
 public:
  // Installs itself as the application's responder; uninstalls on destruction.
  ScriptedMessageBoxes();
  ~ScriptedMessageBoxes();
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues the answers of the next boxes, in order.
  void answer(int button) { answers_.push_back(button); }
  const std::vector<ShownBox>& shown() const { return shown_; }
  void clear() { shown_.clear(); }

 private:
  int respond(const std::string& text, const std::string& caption, unsigned flags);
  std::deque<int> answers_;
  std::vector<ShownBox> shown_;
};
