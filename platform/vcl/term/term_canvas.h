// A grid of character cells that the terminal renderer paints into before it
// shows the grid on the terminal. Painting into it needs no terminal, so the
// layout and the painting are tested without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TermAttr : std::uint8_t {
  kTermBold = 1,
  kTermUnderline = 2,
  kTermReverse = 4,
  kTermDim = 8,
};

// The few colours the renderer uses; the terminal's own colours otherwise.
enum TermColor : std::uint8_t {
  kTermDefault = 0,
  kTermBlue,    // link text
  kTermBar,     // the filled part of a progress bar
  kTermColors,  // count
};

// Line-drawing glyphs are stored as their Unicode box-drawing characters and
// shown through the terminal's line-drawing set.
constexpr char32_t kTermHLine = 0x2500, kTermVLine = 0x2502;
constexpr char32_t kTermULCorner = 0x250C, kTermURCorner = 0x2510;
constexpr char32_t kTermLLCorner = 0x2514, kTermLRCorner = 0x2518;
constexpr char32_t kTermLTee = 0x251C, kTermRTee = 0x2524;

struct TermCell {
  char32_t ch = U' ';
  std::uint8_t attr = 0;
  std::uint8_t color = kTermDefault;
  bool operator==(const TermCell& o) const { return ch == o.ch && attr == o.attr && color == o.color; }
};

struct TermRect {
  int row = 0, col = 0, rows = 0, cols = 0;
  int bottom() const { return row + rows; }  // exclusive
  int right() const { return col + cols; }   // exclusive
  bool empty() const { return rows <= 0 || cols <= 0; }
};

class TermCanvas {
 public:
  TermCanvas(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const TermCell& at(int row, int col) const { return cells_[static_cast<size_t>(row) * cols_ + col]; }

  // Blanks every cell.
  void clear();
  // Cells outside the canvas are dropped.
  void put(int row, int col, char32_t ch, std::uint8_t attr = 0, std::uint8_t color = kTermDefault);
  // Writes UTF-8 text from col, stopping before column limit (exclusive,
  // and never past the canvas); returns the number of cells written.
  // Control characters and broken sequences show as '?'.
  int text(int row, int col, const std::string& utf8, std::uint8_t attr = 0, std::uint8_t color = kTermDefault,
           int limit = 1 << 30);
  // Changes the attributes of cells already written.
  void addAttr(int row, int col, int count, std::uint8_t attr);
  void hline(int row, int col, int count);
  // A frame along the rectangle's edge, with an optional title in the top edge.
  void box(const TermRect& rect, const std::string& title = std::string());
  // Blanks the rectangle.
  void fill(const TermRect& rect);

  // One row as UTF-8 without trailing blanks (what the tests compare).
  std::string line(int row) const;

 private:
  int rows_, cols_;
  std::vector<TermCell> cells_;
};

// The number of characters of UTF-8 text (each taken as one cell).
int termTextWidth(const std::string& utf8);
// Code points of UTF-8 text; broken sequences become '?'.
std::u32string termDecode(const std::string& utf8);
std::string termEncode(char32_t ch);
