#include "platform/vcl/forms.h"

#include <vector>

#include "platform/vcl/application.h"

namespace {
void inCreationOrder(const TControl& parent, std::vector<TControl*>& out) {
  for (const auto& child : parent.Controls()) {
    out.push_back(child.get());
    inCreationOrder(*child, out);
  }
}
}  // namespace

TForm::TForm(std::string name) : TControl(nullptr, std::move(name)) {
  SetVisible(false);
  SetFont(TFont{});
}

TForm::~TForm() { Application->FormDestroyed(this); }

void TForm::SetActiveControl(TControl* control) {
  if (active_ == control) return;
  active_ = control;
  Changed();
}

TControl* TForm::FindNextControl(TControl* current, bool forward) const {
  std::vector<TControl*> all;
  inCreationOrder(*this, all);
  const int count = static_cast<int>(all.size());
  int at = forward ? -1 : count;
  for (int i = 0; i < count; ++i)
    if (all[i] == current) at = i;
  for (int step = 1; step <= count; ++step) {
    const int i = ((at + (forward ? step : -step)) % count + count) % count;
    if (all[i]->TabStop() && all[i]->CanFocus()) return all[i];
  }
  return nullptr;
}

void TForm::Show() {
  if (Visible()) return;
  if (TRenderer* renderer = Application->Renderer(); renderer && !Peer()) renderer->attachForm(*this);
  if (OnShow) OnShow(this);
  SetVisible(true);
}

bool TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return false;
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
  return true;
}

void TForm::UserClose() {
  if (!Visible()) return;
  vclDispatch([this] { Close(); });
}
