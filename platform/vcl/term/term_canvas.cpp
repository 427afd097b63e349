#include "platform/vcl/term/term_canvas.h"

#include <algorithm>

std::u32string termDecode(const std::string& utf8) {
  std::u32string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t cp = lead;
    if (lead >= 0xF0 && lead < 0xF5) {
      extra = 3;
      cp = lead & 0x07;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0x80) {
      out += U'?';
      ++i;
      continue;
    }
    bool ok = i + extra < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (next & 0x3F);
    }
    if (!ok) {
      out += U'?';
      ++i;
      continue;
    }
    out += cp;
    i += extra + 1;
  }
  return out;
}

std::string termEncode(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

int termTextWidth(const std::string& utf8) { return static_cast<int>(termDecode(utf8).size()); }

TermCanvas::TermCanvas(int rows, int cols)
    : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), cells_(static_cast<size_t>(rows_) * cols_) {}

void TermCanvas::clear() { std::fill(cells_.begin(), cells_.end(), TermCell{}); }

void TermCanvas::put(int row, int col, char32_t ch, std::uint8_t attr, std::uint8_t color) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  cells_[static_cast<size_t>(row) * cols_ + col] = TermCell{ch, attr, color};
}

int TermCanvas::text(int row, int col, const std::string& utf8, std::uint8_t attr, std::uint8_t color, int limit) {
  limit = std::min(limit, cols_);
  int written = 0;
  for (char32_t ch : termDecode(utf8)) {
    if (col + written >= limit) break;
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = U'?';
    put(row, col + written, ch, attr, color);
    ++written;
  }
  return written;
}

void TermCanvas::addAttr(int row, int col, int count, std::uint8_t attr) {
  if (row < 0 || row >= rows_) return;
  for (int c = std::max(col, 0); c < std::min(col + count, cols_); ++c)
    cells_[static_cast<size_t>(row) * cols_ + c].attr |= attr;
}

void TermCanvas::hline(int row, int col, int count) {
  for (int c = col; c < col + count; ++c) put(row, c, kTermHLine);
}

void TermCanvas::box(const TermRect& r, const std::string& title) {
  if (r.rows < 2 || r.cols < 2) return;
  const int last = r.bottom() - 1, right = r.right() - 1;
  hline(r.row, r.col + 1, r.cols - 2);
  hline(last, r.col + 1, r.cols - 2);
  for (int row = r.row + 1; row < last; ++row) {
    put(row, r.col, kTermVLine);
    put(row, right, kTermVLine);
  }
  put(r.row, r.col, kTermULCorner);
  put(r.row, right, kTermURCorner);
  put(last, r.col, kTermLLCorner);
  put(last, right, kTermLRCorner);
  if (!title.empty() && r.cols > 6) {
    const std::string shown = " " + title + " ";
    const int width = std::min(termTextWidth(shown), r.cols - 4);
    text(r.row, r.col + (r.cols - width) / 2, shown, kTermBold, kTermDefault, r.col + (r.cols - width) / 2 + width);
  }
}

void TermCanvas::fill(const TermRect& r) {
  for (int row = r.row; row < r.bottom(); ++row)
    for (int col = r.col; col < r.right(); ++col) put(row, col, U' ');
}

std::string TermCanvas::line(int row) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  int end = cols_;
  while (end > 0 && at(row, end - 1).ch == U' ') --end;
  for (int col = 0; col < end; ++col) out += termEncode(at(row, col).ch);
  return out;
}
