#include "platform/vcl/term/term_path_field.h"

#include <algorithm>
#include <filesystem>

#include "platform/vcl/term/term_path_completion.h"

namespace {
constexpr int kMargin = 2;  // frame and a blank on either side
constexpr int kRows = 9;    // frame, blank, label, field, note, blank, keys, blank, frame
const char* const kLabel = "File name:";
const char* const kKeys = "Enter: save   Tab: complete the name   Escape: cancel";

std::u32string decode(const std::string& text) { return termDecode(text); }

std::string encode(const std::u32string& text) {
  std::string out;
  for (char32_t ch : text) out += termEncode(ch);
  return out;
}
}  // namespace

TermPathField::TermPathField(std::string caption, const std::string& text, std::string extension)
    : caption_(std::move(caption)), extension_(std::move(extension)), text_(decode(text)), cursor_(text_.size()) {}

std::string TermPathField::text() const { return encode(text_); }

TermPathField::Outcome TermPathField::handle(const TermKey& key) {
  switch (key.kind) {
    case TermKeyKind::kEscape:
    case TermKeyKind::kCtrlC: return Outcome::kCancelled;
    case TermKeyKind::kEnter: enter(); return chosen_.empty() ? Outcome::kEditing : Outcome::kChosen;
    case TermKeyKind::kTab: complete(); return Outcome::kEditing;
    case TermKeyKind::kChar: text_.insert(cursor_++, 1, key.ch); break;
    case TermKeyKind::kBackspace:
      if (cursor_ > 0) text_.erase(--cursor_, 1);
      break;
    case TermKeyKind::kDelete:
      if (cursor_ < text_.size()) text_.erase(cursor_, 1);
      break;
    case TermKeyKind::kLeft:
      if (cursor_ > 0) --cursor_;
      return Outcome::kEditing;
    case TermKeyKind::kRight:
      if (cursor_ < text_.size()) ++cursor_;
      return Outcome::kEditing;
    case TermKeyKind::kHome: cursor_ = 0; return Outcome::kEditing;
    case TermKeyKind::kEnd: cursor_ = text_.size(); return Outcome::kEditing;
    default: return Outcome::kEditing;
  }
  note_.clear();  // the text changed: what was said of it is gone
  return Outcome::kEditing;
}

void TermPathField::complete() {
  // Completes what stands before the cursor; what follows it stays.
  const std::string before = encode(text_.substr(0, cursor_));
  const TermCompletion completion = termCompletePath(before);
  const std::u32string done = decode(completion.text);
  text_ = done + text_.substr(cursor_);
  cursor_ = done.size();
  note_.clear();
  for (const std::string& name : completion.others) note_ += (note_.empty() ? "" : "  ") + name;
  if (completion.others.empty() && completion.text == before) note_ = "No file or folder starts so.";
}

void TermPathField::enter() {
  std::string path = termExpandHome(text());
  if (path.empty()) {
    note_ = "Type the path of the image file to write.";
    return;
  }
  std::error_code ignored;
  const std::filesystem::path where = std::filesystem::u8path(path);
  if (std::filesystem::is_directory(where, ignored)) {
    // A folder: open it, as a save dialog does, and wait for the name.
    if (text_.back() != U'/') text_ += U'/';
    cursor_ = text_.size();
    note_ = "That is a folder: type the file's name after it.";
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!extension_.empty() && name.find('.') == std::string::npos && !std::filesystem::exists(where, ignored))
    path += "." + extension_;
  chosen_ = path;
}

TermRect TermPathField::place(const TermCanvas& canvas) const {
  TermRect r;
  r.cols = std::min(canvas.cols(), 78);
  r.rows = kRows;
  r.row = std::max(0, (canvas.rows() - r.rows) / 2);
  r.col = std::max(0, (canvas.cols() - r.cols) / 2);
  return r;
}

void TermPathField::paint(TermCanvas& canvas) const {
  const TermRect r = place(canvas);
  canvas.fill(r);
  canvas.box(r, caption_);
  const int left = r.col + kMargin, width = r.cols - 2 * kMargin, right = r.right() - kMargin;
  canvas.text(r.row + 2, left, kLabel, 0, kTermDefault, right);
  // The field shows the part of the path around the cursor; the cursor's
  // cell stands out of the reverse field.
  const int row = r.row + 3;
  const std::size_t first = cursor_ >= static_cast<std::size_t>(width) ? cursor_ - width + 1 : 0;
  for (int i = 0; i < width; ++i) {
    const std::size_t at = first + i;
    const char32_t ch = at < text_.size() ? text_[at] : U' ';
    canvas.put(row, left + i, ch, at == cursor_ ? kTermUnderline : kTermReverse);
  }
  std::string note = note_;
  if (termTextWidth(note) > width) note = encode(decode(note).substr(0, width - 1)) + "\xE2\x80\xA6";
  canvas.text(r.row + 4, left, note, kTermDim, kTermDefault, right);
  canvas.text(r.row + 6, left, kKeys, 0, kTermDefault, right);
}
