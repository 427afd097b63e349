// The native side of the Windows renderer: window classes for forms and
// panels, the system's standard controls, fonts, colours and the message loop.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "platform/vcl/win32/win32_ui.h"

namespace win32ui {
namespace {

// UTF-8 text as the wide calls take it.
std::wstring wideText(const std::string& utf8) {
  if (utf8.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
  return out;
}

constexpr char kFormClass[] = "TarnwellForm";
constexpr char kPanelClass[] = "TarnwellPanel";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_CLIPCHILDREN;

// The forms are laid out for this many dots an inch; a monitor with more
// gets every length scaled by its dpi over this.
constexpr UINT kLayoutDpi = 96;
// WM_DPICHANGED, for headers that predate it.
constexpr UINT kDpiChanged = 0x02E0;
// An open drop-down list's room below a combo box, in layout pixels.
constexpr int kListRoom = 120;

// A control's place in its parent, in layout pixels.
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// What the renderer keeps for each of its windows (GWLP_USERDATA). Places,
// fonts and pictures are kept as the framework gave them (at 96 dpi), so
// that a change of dpi can lay the window out again.
struct Node {
  Kind kind = Kind::kForm;
  Events* events = nullptr;
  HBRUSH back = nullptr;
  COLORREF text = 0, backColor = 0;
  Edge edge = Edge::kNone;
  bool hand = false;
  HBITMAP picture = nullptr;
  HICON icon = nullptr;
  Place place;
  Look look;
  bool hasLook = false;
  int pictureWidth = 0, pictureHeight = 0;
  std::vector<std::uint32_t> pixels;
  UINT dpi = kLayoutDpi;  // forms: the dpi the form is laid out at
};

Node* nodeOf(HWND window) {
  return window ? reinterpret_cast<Node*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}
HWND hwnd(Window window) { return static_cast<HWND>(window); }

// A function of user32 that older systems lack, or null.
template <typename Function>
Function user32Function(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

std::vector<HWND>& forms() {
  static std::vector<HWND> list;
  return list;
}

// The dpi of the monitor a window is on, where the system tells it per
// window (per-monitor aware, as the program's manifest declares), else the
// screen's.
UINT dpiOf(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = user32Function<DpiForWindow>("GetDpiForWindow");
  if (window && forWindow)
    if (const UINT dpi = forWindow(window)) return dpi;
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

int scaled(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), static_cast<int>(kLayoutDpi)); }

// The dpi a window is laid out at: its form's.
UINT layoutDpi(HWND window) {
  const Node* form = nodeOf(GetAncestor(window, GA_ROOT));
  return form ? form->dpi : kLayoutDpi;
}

// A picture brought to another size, bilinear, so that it is smooth rather
// than blocky; pixels are 0x00RRGGBB.
std::vector<std::uint32_t> resized(int width, int height, const std::vector<std::uint32_t>& pixels, int toWidth,
                                   int toHeight) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(toWidth) * toHeight);
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; };
  for (int y = 0; y < toHeight; ++y) {
    const double fy = std::clamp((y + 0.5) * height / toHeight - 0.5, 0.0, height - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, height - 1);
    const double wy = fy - y0;
    for (int x = 0; x < toWidth; ++x) {
      const double fx = std::clamp((x + 0.5) * width / toWidth - 0.5, 0.0, width - 1.0);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, width - 1);
      const double wx = fx - x0;
      std::uint32_t pixel = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        auto channel = [&](std::uint32_t p) { return static_cast<double>((p >> shift) & 0xFF); };
        const double top = channel(at(x0, y0)) * (1 - wx) + channel(at(x1, y0)) * wx;
        const double bottom = channel(at(x0, y1)) * (1 - wx) + channel(at(x1, y1)) * wx;
        pixel |= static_cast<std::uint32_t>(top * (1 - wy) + bottom * wy + 0.5) << shift;
      }
      out[static_cast<std::size_t>(y) * toWidth + x] = pixel;
    }
  }
  return out;
}

// Fonts and brushes live as long as the program; a form uses a handful.
HFONT fontFor(const Look& look, UINT dpi) {
  static std::map<std::tuple<std::string, int, bool, bool>, HFONT> fonts;
  const int height = scaled(look.fontHeight, dpi);
  const auto key = std::make_tuple(look.fontName, height, look.bold, look.underline);
  HFONT& font = fonts[key];
  if (!font)
    font = CreateFontA(-height, 0, 0, 0, look.bold ? FW_BOLD : FW_NORMAL, FALSE, look.underline, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       look.fontName.c_str());
  return font;
}

HBRUSH brushFor(COLORREF color) {
  static std::map<COLORREF, HBRUSH> brushes;
  HBRUSH& brush = brushes[color];
  if (!brush) brush = CreateSolidBrush(color);
  return brush;
}

void fillBackground(HWND window, HDC dc) {
  Node* node = nodeOf(window);
  RECT area;
  GetClientRect(window, &area);
  FillRect(dc, &area, node && node->back ? node->back : GetSysColorBrush(COLOR_BTNFACE));
}

// Messages that a form or a panel gets about its child controls.
bool childMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      Node* child = nodeOf(reinterpret_cast<HWND>(lParam));
      if (!child || !child->events) return false;
      const WORD code = HIWORD(wParam);
      if ((child->kind == Kind::kButton || child->kind == Kind::kCheckBox) && code == BN_CLICKED &&
          child->events->click) {
        child->events->click();
      } else if (child->kind == Kind::kLabel && code == STN_CLICKED && child->events->click) {
        child->events->click();
      } else if (child->kind == Kind::kComboBox && code == CBN_SELCHANGE && child->events->select) {
        child->events->select(static_cast<int>(SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0)));
      }
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      Node* child = nodeOf(reinterpret_cast<HWND>(lParam));
      if (!child || !child->back) return false;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, child->text);
      SetBkColor(dc, child->backColor);
      result = reinterpret_cast<LRESULT>(child->back);
      return true;
    }
    case WM_SETCURSOR: {
      Node* child = nodeOf(reinterpret_cast<HWND>(wParam));
      if (!child || !child->hand) return false;
      SetCursor(LoadCursor(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    }
    default: return false;
  }
}

void layOutAgain(HWND form);

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (childMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case kDpiChanged: {
      // Moved to a monitor of another dpi (or the dpi was changed): the
      // system suggests the window's new outer place; the controls follow.
      if (Node* node = nodeOf(window)) node->dpi = HIWORD(wParam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      layOutAgain(window);
      return 0;
    }
    case WM_CLOSE:
      // The framework decides (OnCloseQuery) and hides the form itself.
      if (Node* node = nodeOf(window); node && node->events && node->events->close) node->events->close();
      return 0;
    case WM_ERASEBKGND: fillBackground(window, reinterpret_cast<HDC>(wParam)); return 1;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (childMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND: fillBackground(window, reinterpret_cast<HDC>(wParam)); return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Node* node = nodeOf(window);
      if (node && node->edge != Edge::kNone) {
        RECT area;
        GetClientRect(window, &area);
        DrawEdge(dc, &area, node->edge == Edge::kLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA form{};
  form.lpfnWndProc = formProc;
  form.hInstance = GetModuleHandleA(nullptr);
  form.hCursor = LoadCursor(nullptr, IDC_ARROW);
  form.lpszClassName = kFormClass;
  RegisterClassA(&form);
  WNDCLASSA panel = form;
  panel.lpfnWndProc = panelProc;
  panel.lpszClassName = kPanelClass;
  RegisterClassA(&panel);
}

Node* newNode(Kind kind, Events* events) {
  auto* node = new Node;
  node->kind = kind;
  node->events = events;
  return node;
}

void attachNode(HWND window, Kind kind, Events* events) {
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(newNode(kind, events)));
}

// Enter and Escape go to the form's owner, which knows the default and the
// cancel button (the system's dialog code would ask the form with
// DM_GETDEFID and send IDOK or IDCANCEL, none of which names our buttons);
// an open drop-down list keeps both.
bool formKey(HWND form, const MSG& message) {
  if (message.message != WM_KEYDOWN || (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE)) return false;
  HWND focus = GetFocus();
  if (Node* focused = nodeOf(focus);
      focused && focused->kind == Kind::kComboBox && SendMessageA(focus, CB_GETDROPPEDSTATE, 0, 0))
    return false;
  if (Node* focused = nodeOf(focus); focused && focused->events && focused->events->focused && IsChild(form, focus))
    focused->events->focused();
  Node* node = nodeOf(form);
  if (!node || !node->events || !node->events->key) return false;
  if (HWND list = hwnd(node->events->key(message.wParam == VK_RETURN ? Key::kEnter : Key::kEscape)))
    SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
  return true;
}

// Tab, Shift+Tab, Alt+letter and Space as in a dialog box; Enter and Escape
// as the framework says.
bool dialogMessage(MSG& message) {
  HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  for (HWND form : forms())
    if (form == root) return formKey(form, message) || IsDialogMessageA(form, &message);
  return false;
}

void handle(MSG& message) {
  if (dialogMessage(message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

HBITMAP bitmapOf(int width, int height, const std::vector<std::uint32_t>& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits && pixels.size() >= static_cast<std::size_t>(width) * height)
    std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(width) * height,
              static_cast<std::uint32_t*>(bits));  // 0x00RRGGBB is the DIB's own order
  return bitmap;
}

// The outer size of a form whose client area is width x height layout
// pixels, at the dpi given.
SIZE formFrame(int width, int height, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = user32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, scaled(width, dpi), scaled(height, dpi)};
  if (!adjustForDpi || !adjustForDpi(&frame, kFormStyle, FALSE, WS_EX_CONTROLPARENT, dpi))
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, WS_EX_CONTROLPARENT);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Puts a control where its layout place is at its form's dpi.
void applyPlace(HWND window, Node& node) {
  const UINT dpi = layoutDpi(window);
  const Place& p = node.place;
  const int height = p.height + (node.kind == Kind::kComboBox ? kListRoom : 0);
  SetWindowPos(window, nullptr, scaled(p.x, dpi), scaled(p.y, dpi), scaled(p.width, dpi), scaled(height, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void applyFont(HWND window, const Node& node) {
  if (node.hasLook && node.kind != Kind::kForm && node.kind != Kind::kPanel)
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(node.look, layoutDpi(window))), TRUE);
}

void applyPicture(HWND window, Node& node) {
  if (node.pixels.empty()) return;
  const UINT dpi = layoutDpi(window);
  const int width = scaled(node.pictureWidth, dpi), height = scaled(node.pictureHeight, dpi);
  HBITMAP bitmap =
      width == node.pictureWidth && height == node.pictureHeight
          ? bitmapOf(width, height, node.pixels)
          : bitmapOf(width, height, resized(node.pictureWidth, node.pictureHeight, node.pixels, width, height));
  SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (node.picture) DeleteObject(node.picture);
  node.picture = bitmap;
}

BOOL CALLBACK layOutChild(HWND child, LPARAM) {
  if (Node* node = nodeOf(child); node && node->kind != Kind::kForm) {
    applyPlace(child, *node);
    applyFont(child, *node);
    applyPicture(child, *node);
  }
  return TRUE;
}

void layOutAgain(HWND form) {
  EnumChildWindows(form, layOutChild, 0);
  InvalidateRect(form, nullptr, TRUE);
}

}  // namespace

Window createForm(int width, int height, bool centre, Events* events) {
  registerClasses();
  UINT dpi = dpiOf(nullptr);
  SIZE frame = formFrame(width, height, dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  if (centre) {
    x = work.left + (work.right - work.left - frame.cx) / 2;
    y = work.top + (work.bottom - work.top - frame.cy) / 2;
  }
  HWND window = CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, "", kFormStyle, x, y, frame.cx, frame.cy, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) return nullptr;
  attachNode(window, Kind::kForm, events);
  Node* node = nodeOf(window);
  node->place = {0, 0, width, height};
  // The monitor it opened on may have another dpi than the system's.
  if (const UINT own = dpiOf(window); own != dpi) {
    dpi = own;
    frame = formFrame(width, height, dpi);
    if (centre) {
      x = work.left + (work.right - work.left - frame.cx) / 2;
      y = work.top + (work.bottom - work.top - frame.cy) / 2;
    }
    SetWindowPos(window, nullptr, x, y, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE | (centre ? 0 : SWP_NOMOVE));
  }
  node->dpi = dpi;
  forms().push_back(window);
  return window;
}

Window createControl(Kind kind, Window parent, int x, int y, int width, int height, Events* events) {
  static int nextId = 100;  // clear of IDOK and IDCANCEL, which Enter and Escape send
  const char* windowClass = WC_STATICA;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD extended = 0;
  switch (kind) {
    case Kind::kForm: return nullptr;
    case Kind::kPanel:
      windowClass = kPanelClass;
      extended = WS_EX_CONTROLPARENT;
      break;
    case Kind::kLabel: style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY; break;
    case Kind::kButton:
      windowClass = WC_BUTTONA;
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::kCheckBox:
      windowClass = WC_BUTTONA;
      style |= BS_CHECKBOX | WS_TABSTOP;  // the framework toggles it
      break;
    case Kind::kComboBox:
      windowClass = WC_COMBOBOXA;
      style |= CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL;
      break;
    case Kind::kProgressBar: windowClass = PROGRESS_CLASSA; break;
    case Kind::kImage: style |= SS_BITMAP; break;
  }
  HWND window =
      CreateWindowExA(extended, windowClass, "", style, 0, 0, 0, 0, hwnd(parent),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)), GetModuleHandleA(nullptr), nullptr);
  if (!window) return nullptr;
  attachNode(window, kind, events);
  Node* node = nodeOf(window);
  node->place = {x, y, width, height};
  applyPlace(window, *node);
  return window;
}

void destroy(Window window) {
  HWND w = hwnd(window);
  Node* node = nodeOf(w);
  auto& list = forms();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == w) {
      list.erase(it);
      break;
    }
  DestroyWindow(w);
  if (node) {
    if (node->picture) DeleteObject(node->picture);
    if (node->icon) DestroyIcon(node->icon);
    delete node;
  }
}

void setBounds(Window window, int x, int y, int width, int height) {
  Node* node = nodeOf(hwnd(window));
  if (!node) return;
  const Place place{x, y, width, height};
  if (place == node->place) return;
  node->place = place;
  applyPlace(hwnd(window), *node);
}

void setVisible(Window window, bool visible) { ShowWindow(hwnd(window), visible ? SW_SHOWNA : SW_HIDE); }

void setEnabled(Window window, bool enabled) { EnableWindow(hwnd(window), enabled); }

void setText(Window window, const std::string& text) {
  char current[1024] = "";
  GetWindowTextA(hwnd(window), current, sizeof current);
  if (text != current) SetWindowTextA(hwnd(window), text.c_str());
}

void setLook(Window window, const Look& look) {
  HWND w = hwnd(window);
  Node* node = nodeOf(w);
  if (!node) return;
  node->text = look.textColor;
  node->backColor = look.backColor;
  node->back = brushFor(look.backColor);
  node->edge = look.edge;
  node->hand = look.handCursor;
  node->look = look;
  node->hasLook = true;
  if (node->kind != Kind::kForm && node->kind != Kind::kPanel)
    SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(look, layoutDpi(w))), FALSE);
  InvalidateRect(w, nullptr, TRUE);
}

void setChecked(Window window, bool checked) {
  SendMessageA(hwnd(window), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void setItems(Window window, const std::vector<std::string>& items) {
  HWND w = hwnd(window);
  // The items as the list holds them: UTF-8 made wide ("Image file…"), and
  // shown anew when one changed in place (another file chosen).
  std::vector<std::wstring> wanted;
  for (const std::string& item : items) wanted.push_back(wideText(item));
  bool same = SendMessageW(w, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(wanted.size());
  for (std::size_t i = 0; same && i < wanted.size(); ++i) {
    const LRESULT length = SendMessageW(w, CB_GETLBTEXTLEN, i, 0);
    std::wstring shown(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, L'\0');
    if (length > 0) SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&shown[0]));
    shown.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    same = shown == wanted[i];
  }
  if (same) return;
  SendMessageW(w, CB_RESETCONTENT, 0, 0);
  for (const std::wstring& item : wanted) SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void setSelection(Window window, int index) {
  if (SendMessageA(hwnd(window), CB_GETCURSEL, 0, 0) != index) SendMessageA(hwnd(window), CB_SETCURSEL, index, 0);
}

void setProgress(Window window, int min, int max, int position) {
  SendMessageA(hwnd(window), PBM_SETRANGE32, min, max);
  SendMessageA(hwnd(window), PBM_SETPOS, position, 0);
}

void setBarColor(Window window, std::uint32_t color) {
  SendMessageA(hwnd(window), PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color));
}

void setPicture(Window window, int width, int height, const std::vector<std::uint32_t>& pixels) {
  Node* node = nodeOf(hwnd(window));
  if (!node || width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return;
  node->pictureWidth = width;
  node->pictureHeight = height;
  node->pixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(width) * height);
  applyPicture(hwnd(window), *node);
}

void setIcon(Window form, int width, int height, const std::vector<std::uint32_t>& pixels,
             const std::vector<bool>& transparent) {
  Node* node = nodeOf(hwnd(form));
  if (!node) return;
  // The mask: one bit a pixel, rows padded to 16 bits, set where the picture is transparent.
  const int stride = (width + 15) / 16 * 2;
  std::vector<BYTE> mask(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (transparent[static_cast<std::size_t>(y) * width + x]) mask[y * stride + x / 8] |= 0x80 >> (x % 8);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = bitmapOf(width, height, pixels);
  info.hbmMask = CreateBitmap(width, height, 1, 1, mask.data());
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (!icon) return;
  SendMessageA(hwnd(form), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageA(hwnd(form), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  if (node->icon) DestroyIcon(node->icon);
  node->icon = icon;
}

void focus(Window window) {
  if (GetFocus() != hwnd(window)) SetFocus(hwnd(window));
}

bool shown(Window form) { return IsWindowVisible(hwnd(form)); }

void show(Window form) {
  ShowWindow(hwnd(form), SW_SHOW);
  UpdateWindow(hwnd(form));
  SetForegroundWindow(hwnd(form));
}

void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    handle(message);
  }
}

void run(const std::function<bool()>& keepRunning) {
  MSG message;
  while (keepRunning() && GetMessageA(&message, nullptr, 0, 0) > 0) handle(message);
}

namespace {
HHOOK g_boxHook = nullptr;

// Escape in a box that has no answer for it (a question) is kept from the
// box's dialog code, which here and there would close it anyway.
LRESULT CALLBACK escapeKeptFromBox(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* message = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && message && (message->message == WM_KEYDOWN || message->message == WM_CHAR) &&
      message->wParam == VK_ESCAPE)
    return TRUE;
  return CallNextHookEx(g_boxHook, code, wParam, lParam);
}
}  // namespace

int messageBox(const std::string& text, const std::string& caption, unsigned flags, bool escapeAnswers) {
  // No owner: task-modal, so every window of the program waits for the answer.
  // The box goes while those windows are still disabled, so the system
  // activates none of them again: the window and control that had the
  // keyboard get it back here, and Enter and Escape reach the form again.
  HWND active = GetActiveWindow(), focus = GetFocus();
  HHOOK hook =
      escapeAnswers ? nullptr : SetWindowsHookExA(WH_MSGFILTER, escapeKeptFromBox, nullptr, GetCurrentThreadId());
  HHOOK outer = g_boxHook;
  if (hook) g_boxHook = hook;
  const int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags | MB_TASKMODAL | MB_SETFOREGROUND);
  if (hook) {
    UnhookWindowsHookEx(hook);
    g_boxHook = outer;
  }
  if (active && IsWindow(active) && IsWindowVisible(active)) {
    SetForegroundWindow(active);
    SetActiveWindow(active);
    if (focus && IsWindow(focus) && IsChild(active, focus) && IsWindowEnabled(focus)) SetFocus(focus);
  }
  return answer;
}

}  // namespace win32ui
