#include "platform/vcl/forms.h"

#include "platform/vcl/application.h"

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
  vcl_dispatch([this] { Close(); });
}
