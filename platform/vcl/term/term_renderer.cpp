#include "platform/vcl/term/term_renderer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/save_dialog.h"
#include "platform/vcl/term/term_box.h"
#include "platform/vcl/term/term_input.h"
#include "platform/vcl/term/term_layout.h"
#include "platform/vcl/term/term_paint.h"
#include "platform/vcl/term/term_path_completion.h"
#include "platform/vcl/term/term_path_field.h"
#include "platform/win32/shell.h"

namespace {
TTermRenderer* g_current = nullptr;
constexpr int kWaitMs = 200;

// Every control's peer asks for a repaint; the form's peer also tells the
// renderer when the form goes.
class TermPeer : public TPeer {
 public:
  TermPeer(TTermRenderer& renderer, TForm* form) : renderer_(renderer), form_(form) {}
  ~TermPeer() override {
    if (form_) renderer_.formDetached(form_);
  }
  void Changed() override { renderer_.invalidate(); }

 private:
  TTermRenderer& renderer_;
  TForm* form_;
};

void attachChildren(TControl& control, TTermRenderer& renderer) {
  for (const auto& child : control.Controls()) {
    child->SetPeer(std::make_unique<TermPeer>(renderer, nullptr));
    attachChildren(*child, renderer);
  }
}

}  // namespace

TTermRenderer::TTermRenderer() = default;

bool TTermRenderer::available() { return TermScreen::available(); }

TTermRenderer* TTermRenderer::current() { return g_current; }

bool TTermRenderer::open() {
  if (!screen_.open()) return false;
  g_current = this;
  dirty_ = true;
  return true;
}

TTermRenderer::~TTermRenderer() {
  while (!forms_.empty()) {
    TForm& form = forms_.back()->form();
    form.DetachChildren();
    form.SetPeer(nullptr);  // leaves the list
  }
  if (Application->Renderer() == this) Application->SetRenderer(nullptr);
  if (g_current == this) g_current = nullptr;
  screen_.close();
}

void TTermRenderer::attachForm(TForm& form) {
  attachChildren(form, *this);
  form.SetPeer(std::make_unique<TermPeer>(*this, &form));
  forms_.push_back(std::make_unique<TermFormInput>(form));
  dirty_ = true;
}

void TTermRenderer::formDetached(TForm* form) {
  forms_.erase(std::remove_if(forms_.begin(), forms_.end(),
                              [form](const std::unique_ptr<TermFormInput>& f) { return &f->form() == form; }),
               forms_.end());
  dirty_ = true;
}

TermFormInput* TTermRenderer::activeInput() const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->form().Visible()) return it->get();
  return nullptr;
}

void TTermRenderer::handleKey(const TermKey& key) {
  switch (key.kind) {
    case TermKeyKind::kNone: return;
    case TermKeyKind::kResize: dirty_ = true; return;
    case TermKeyKind::kRedraw:
      screen_.redrawAll();
      dirty_ = true;
      return;
    default: break;
  }
  if (TermFormInput* input = activeInput()) {
    input->handle(key);
    dirty_ = true;  // focus and open lists are the renderer's own state
  }
}

void TTermRenderer::paint() {
  if (!screen_.isOpen()) return;
  dirty_ = false;
  const int rows = std::max(screen_.rows(), kTermFormRows);
  const int cols = std::max(screen_.cols(), kTermFormCols);
  TermCanvas canvas(rows, cols);
  const int top = (rows - kTermFormRows) / 2, left = (cols - kTermFormCols) / 2;
  for (const auto& form : forms_) termPaintForm(canvas, top, left, *form);
  if (pathField_) pathField_->paint(canvas);
  for (const TermBox* box : boxes_) box->paint(canvas);
  if (!boxes_.empty() && !forms_.empty()) termPaintKeysHelp(canvas, top, left, boxes_.back()->keysHelp());
  if (screen_.rows() < kTermFormRows || screen_.cols() < kTermFormCols)
    canvas.text(0, 0, " Please make the terminal at least 80 x 24. ", kTermReverse);
  screen_.show(canvas);
}

void TTermRenderer::pump() {
  if (!screen_.isOpen()) return;
  // The program is to end: a job under way stops after its cylinder, and
  // the loop ends the program once it is back (run).
  if (const int sig = TermScreen::endSignal()) Application->RequestEnd(sig);
  // While a box is up, its own loop reads the keys.
  if (boxes_.empty()) {
    for (TermKey key = screen_.readKey(0); key.kind != TermKeyKind::kNone; key = screen_.readKey(0)) handleKey(key);
    if (TermScreen::takeInterrupt()) handleKey(termKey(TermKeyKind::kCtrlC));
  }
  if (dirty_) paint();
}

void TTermRenderer::run(const std::function<bool()>& keepRunning) {
  while (keepRunning() && activeInput()) {
    if (TermScreen::endSignal()) TermScreen::endNow();
    if (dirty_) paint();
    TermKey key = screen_.readKey(kWaitMs);
    if (key.kind == TermKeyKind::kNone && TermScreen::takeInterrupt()) key = termKey(TermKeyKind::kCtrlC);
    handleKey(key);
  }
}

int TTermRenderer::messageBox(const std::string& text, const std::string& caption, unsigned flags) {
  TermBox box(text, caption, flags);
  boxes_.push_back(&box);
  int result = 0;
  while (result == 0) {
    paint();
    TermKey key = screen_.readKey(kWaitMs);
    if (key.kind == TermKeyKind::kNone && TermScreen::takeInterrupt()) key = termKey(TermKeyKind::kCtrlC);
    if (key.kind == TermKeyKind::kRedraw) screen_.redrawAll();
    result = box.handle(key);
    // Nobody can answer: the screen is closed, or the program is to end.
    if ((!screen_.isOpen() || TermScreen::endSignal()) && result == 0) result = box.buttons().back().result;
  }
  boxes_.pop_back();
  dirty_ = true;
  paint();
  return result;
}

TSaveDialogAnswer TTermRenderer::saveDialog(const TSaveDialogRequest& request) {
  // A bare name starts in the current folder.
  std::string start = request.fileName;
  if (start.find('/') == std::string::npos) {
    std::error_code ignored;
    const std::string here = std::filesystem::current_path(ignored).string();
    start = (here.empty() || here == "/" ? here : here + "/") + start;
  }
  TermPathField field(request.title, termAbbreviateHome(start), request.defaultExtension);
  pathField_ = &field;
  TermPathField::Outcome outcome = TermPathField::Outcome::kEditing;
  while (outcome == TermPathField::Outcome::kEditing) {
    paint();
    TermKey key = screen_.readKey(kWaitMs);
    if (key.kind == TermKeyKind::kNone && TermScreen::takeInterrupt()) key = termKey(TermKeyKind::kCtrlC);
    if (key.kind == TermKeyKind::kRedraw) screen_.redrawAll();
    outcome = field.handle(key);
    if (!screen_.isOpen()) outcome = TermPathField::Outcome::kCancelled;  // nobody can answer
  }
  pathField_ = nullptr;
  dirty_ = true;
  paint();
  if (outcome == TermPathField::Outcome::kCancelled) return {};
  return {true, field.chosen(), false};
}

bool TTermRenderer::openAddress(const std::string& address) {
  screen_.suspend();
  std::printf("Opening %s ...\n", address.c_str());
  std::fflush(stdout);
  // The opener runs in the foreground, on the terminal.
  const pid_t opener = win32_startopener(address.c_str());
  const bool opened = opener >= 0 && win32_openerstate(opener, true) == OpenerState::kOpened;
  screen_.resume();
  TermScreen::takeInterrupt();  // a Ctrl-C meant for the opener
  dirty_ = true;
  if (!opened) vclShowUnopened(address);
  return true;
}

void TTermRenderer::lendTerminal(bool lend) {
  if (lend) {
    screen_.suspend();
    return;
  }
  screen_.resume();
  TermScreen::takeInterrupt();  // a Ctrl-C meant for the agent's question
  dirty_ = true;
  paint();
}
