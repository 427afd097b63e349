#include "platform/vcl/term/term_kinds.h"

#include <algorithm>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_layout.h"

namespace {
int captionWidth(const TControl& control) { return termTextWidth(termCaption(control.Caption()).text); }

class KindTraits final : public ConstControlVisitor {
 public:
  TermKindTraits traits;

  void visit(const TForm&) override {}
  void visit(const TPanel&) override {}
  void visit(const TImage&) override { traits.picture = true; }
  void visit(const TLabel& label) override {
    traits.oneRow = true;
    traits.contentWidth = captionWidth(label);
    traits.linkable = true;
  }
  void visit(const TButton& button) override {
    traits.oneRow = true;
    traits.contentWidth = captionWidth(button) + 4;  // "[ Next > ]"
    traits.accelerated = true;
  }
  void visit(const TCheckBox& check) override {
    traits.oneRow = true;
    traits.contentWidth = captionWidth(check) + 4;  // "[x] Format ..."
    traits.accelerated = true;
  }
  void visit(const TComboBox& combo) override {
    traits.oneRow = true;
    int widest = 0;
    for (const auto& item : combo.Items()) widest = std::max(widest, termTextWidth(item));
    traits.contentWidth = widest + 5;  // "[ A: v]"
  }
  void visit(const TProgressBar&) override { traits.oneRow = true; }
};
}  // namespace

TermKindTraits termKindTraits(const TControl& control) {
  KindTraits kind;
  control.accept(kind);
  return kind.traits;
}
