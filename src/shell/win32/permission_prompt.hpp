// The permission prompt: a small window owned by the asking window, with the question and two
// buttons. It is not modal and runs no message loop of its own: the page and the rest of the client
// go on working while the user decides, and the answer arrives later through a callback.
#pragma once

#include "desktop/permissions/texts.hpp"

#include <windows.h>

#include <functional>
#include <optional>

namespace desktop::win32 {

// The window class of the prompt; its message is the static control permission_prompt_message_id,
// its buttons IDYES (allow) and IDNO (block).
inline constexpr const wchar_t* permission_prompt_class = L"QuorvalePermissionPrompt";
inline constexpr int permission_prompt_message_id = 0xFFFF;

// Shows the prompt over `owner`. `answered` is called once: with true or false for a button, with
// nothing when the prompt was closed without an answer (its close button, Escape, its owner going
// away, or the caller destroying the window it returns). The prompt's window, or null when it could
// not be made (`answered` has then run).
HWND show_permission_prompt(HWND owner, const PermissionPromptTexts& texts,
                            std::function<void(std::optional<bool>)> answered);

// Gives the prompt its keyboard handling (Tab, Enter, Escape); true when `message` was its.
bool permission_prompt_message(MSG& message);

} // namespace desktop::win32
