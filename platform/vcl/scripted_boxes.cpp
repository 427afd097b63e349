#include "platform/vcl/scripted_boxes.h"

#include "platform/vcl/keyboard.h"

ScriptedMessageBoxes::ScriptedMessageBoxes() {
  Application->SetMessageBoxResponder([this](const std::string& text, const std::string& caption, unsigned flags) {
    return respond(text, caption, flags);
  });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { Application->SetMessageBoxResponder(nullptr); }

int ScriptedMessageBoxes::respond(const std::string& text, const std::string& caption, unsigned flags) {
  shown_.push_back({text, caption, flags});
  if (answers_.empty()) return vclBoxKeys(flags).unanswered;
  const int button = answers_.front();
  answers_.pop_front();
  return button;
}
