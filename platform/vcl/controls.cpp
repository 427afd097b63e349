#include "platform/vcl/controls.h"

#include <set>

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"

namespace {
// Handles of live controls. Never destroyed, so that controls destroyed at
// exit, after other statics, can still leave it.
std::set<const TControl*>& liveControls() {
  static auto* live = new std::set<const TControl*>;
  return *live;
}
}  // namespace

TControl::TControl(TControl* parent, std::string name) : name_(std::move(name)), parent_(parent) {
  if (parent_) {
    font_ = parent_->font_;
    color_ = parent_->color_;
    parent_->children_.emplace_back(this);
  }
  liveControls().insert(this);
}

TControl::~TControl() {
  if (TForm* form = ParentForm(); form && form != this && form->ActiveControl() == this)
    form->SetActiveControl(nullptr);
  children_.clear();
  peer_.reset();
  liveControls().erase(this);
}

TControl* TControl::FromHandle(void* handle) {
  auto& live = liveControls();
  auto it = live.find(static_cast<const TControl*>(handle));
  return it == live.end() ? nullptr : const_cast<TControl*>(*it);
}

TForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TForm*>(c);
}

const TForm* TControl::ParentForm() const { return const_cast<TControl*>(this)->ParentForm(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void TControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Changed();
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  Changed();
}

void TControl::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  Changed();
}

bool TControl::TakesInput() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

bool TControl::CanFocus() const {
  for (const TControl* c = this; c && c->parent_; c = c->parent_)
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

bool TControl::Focused() const {
  const TForm* form = ParentForm();
  return form && form->ActiveControl() == this;
}

void TControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  if (TForm* form = ParentForm()) form->SetActiveControl(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

bool TControl::UserClick() {
  if (!TakesInput()) return false;
  vclDispatch([this] { UserAction(); });
  return true;
}

std::intptr_t TControl::Perform(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

void TControl::Changed() {
  if (peer_) peer_->Changed();
}

void vclDispatch(const std::function<void()>& input) {
  try {
    input();
  } catch (const Exception& e) {
    Application->HandleException(e);
  }
}

void TControl::DetachChildren() {
  for (const auto& child : Controls()) {
    child->DetachChildren();
    child->SetPeer(nullptr);
  }
}
