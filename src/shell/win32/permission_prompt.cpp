/*
 * Puts a question with two buttons in a small owned window and hands the choice to a callback.
 * show_permission_prompt measures the text, creates the window and hangs a heap-allocated Prompt
 * on its GWLP_USERDATA; from then on prompt_procedure drives it. A button answers and then
 * destroys the window, another ending answers with nothing from WM_DESTROY, and WM_NCDESTROY frees
 * the state. The message loop has to offer its messages to permission_prompt_message while a
 * prompt is open, and since open_prompts is a plain int, all of this belongs on one UI thread.
 */
#include "shell/win32/permission_prompt.hpp"

#include "platform/windows/win_text.hpp"
#include "quorvale/build_config.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/win32/native_window.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace desktop::win32 {

namespace {

// Prompts open now: the message loop looks for one only while there is one.
int open_prompts = 0;

// Belongs to its window: attached once the window exists, deleted in WM_NCDESTROY.
struct Prompt {
  // Emptied by the first answer, which is how later ones are recognised.
  std::function<void(std::optional<bool>)> answered;
  HFONT font = nullptr;
};

void answer(HWND window, std::optional<bool> allowed) {
  auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!prompt || !prompt->answered) return;
  // Taken out before the call: if the callback destroys the window, WM_DESTROY comes back here and
  // must find nothing, and the callable outlives the Prompt.
  auto answered = std::exchange(prompt->answered, nullptr);
  guarded("permission prompt answer", [&] { answered(allowed); });
}

LRESULT CALLBACK prompt_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_COMMAND:
    if (LOWORD(wparam) == IDYES || LOWORD(wparam) == IDNO || LOWORD(wparam) == IDCANCEL) {
      // IDYES answers true, and the WM_DESTROY that follows finds the callback spent. IDCANCEL,
      // which Escape sends, skips this, so WM_DESTROY answers with nothing.
      if (LOWORD(wparam) != IDCANCEL) answer(window, LOWORD(wparam) == IDYES);
      DestroyWindow(window);
      return 0;
    }
    break;
  case DM_GETDEFID: {
    // Enter presses the button that has the focus, else "allow", the default button.
    const int focused = GetDlgCtrlID(GetFocus());
    return MAKELRESULT(focused == IDNO ? IDNO : IDYES, DC_HASDEFID);
  }
  case WM_CLOSE: DestroyWindow(window); return 0;
  case WM_DESTROY:
    // Closed without a button, or with its owner: this request is denied, the next one asks again.
    answer(window, std::nullopt);
    return 0;
  case WM_NCDESTROY: {
    // After its controls, which use its font, are gone.
    std::unique_ptr<Prompt> prompt(reinterpret_cast<Prompt*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // A window destroyed before its Prompt was attached was never counted, so it is not
    // subtracted.
    if (prompt) --open_prompts;
    if (prompt && prompt->font) DeleteObject(prompt->font);
    return 0;
  }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = prompt_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = permission_prompt_class;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

} // namespace

HWND show_permission_prompt(HWND owner, const PermissionPromptTexts& texts,
                            std::function<void(std::optional<bool>)> answered) {
  register_class();
  const UINT dpi = owner ? GetDpiForWindow(owner) : GetDpiForSystem();
  const auto px = [dpi](int logical) {
    return scale_to_dpi(logical, dpi);
  };
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    font = CreateFontIndirectW(&metrics.lfMessageFont);

  const std::wstring message = platform::widen(texts.message);
  const int margin = px(16), button_width = px(96), button_height = px(28), text_width = px(380);
  // The message's height at the prompt's width, in its font.
  RECT text{0, 0, text_width, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  // Only measures, extending text.bottom. DT_NOPREFIX keeps "&" literal, matching SS_NOPREFIX on
  // the control, so both wrap the same text.
  DrawTextW(dc, message.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  const int text_height = std::max<int>(text.bottom, px(20));

  // Margins lie above the message, between it and the buttons, and below them. Before scaling, a
  // message 20 high gives 380 + 32 = 412 by 20 + 28 + 48 = 96.
  RECT frame{0, 0, text_width + 2 * margin, text_height + button_height + 3 * margin};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT over{};
  if (!owner || !GetWindowRect(owner, &over)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  // Centred across, with a third of the spare height above: a prompt 150 high over an owner 900
  // high starts 250 below its top.
  const int x = over.left + (over.right - over.left - width) / 2, y = over.top + (over.bottom - over.top - height) / 3;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(ex_style, permission_prompt_class, platform::widen(build::product_name).c_str(), style,
                                x, y, width, height, owner, nullptr, instance, nullptr);
  if (!window) {
    // No prompt, no answer: the request is denied as a closed prompt denies it.
    guarded("permission prompt answer", [&] { answered(std::nullopt); });
    if (font) DeleteObject(font);
    return nullptr;
  }
  // The callback is moved only here because the failure branch above still calls it. The window
  // now owns the font too.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Prompt{std::move(answered), font}));
  ++open_prompts;
  const auto child = [&](const wchar_t* type, const std::wstring& label, DWORD child_style, int id, int left, int top,
                         int w, int h) {
    HWND control = CreateWindowExW(0, type, label.c_str(), WS_CHILD | WS_VISIBLE | child_style, left, top, w, h, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  child(L"STATIC", message, SS_LEFT | SS_NOPREFIX, permission_prompt_message_id, margin, margin, text_width,
        text_height);
  const int buttons_top = 2 * margin + text_height;
  const int allow_left = margin + text_width - button_width;
  // Before scaling, allow starts at 16 + 380 - 96 = 300 and block at 300 - 8 - 96 = 196.
  const int block_left = allow_left - px(8) - button_width;
  child(L"BUTTON", platform::widen(texts.block), WS_TABSTOP | BS_PUSHBUTTON, IDNO, block_left, buttons_top,
        button_width, button_height);
  HWND allow = child(L"BUTTON", platform::widen(texts.allow), WS_TABSTOP | BS_DEFPUSHBUTTON, IDYES, allow_left,
                     buttons_top, button_width, button_height);
  ShowWindow(window, SW_SHOW);
  // Comes after showing, as activation would otherwise leave the focus on the window itself.
  SetFocus(allow);
  return window;
}

bool permission_prompt_message(MSG& message) {
  if (open_prompts == 0 || !message.hwnd) return false;
  // The message is usually for a button. GA_ROOT follows parents, not owners, so it stops at the
  // prompt.
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  wchar_t name[64]{};
  if (!root || !GetClassNameW(root, name, 64) || std::wstring_view(name) != permission_prompt_class) return false;
  return IsDialogMessageW(root, &message) != FALSE;
}

} // namespace desktop::win32
