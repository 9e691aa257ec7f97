// The words of the permission prompt, in the client's six languages.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// What one prompt asks for: the microphone and the camera may be asked for together.
enum class PermissionAsk { notifications, microphone, camera, microphone_and_camera, screen };

struct PermissionPromptTexts {
  std::string message; // names the host and what it asks for
  std::string allow;
  std::string block;
};

// In `language` (one of the six codes; English for any other).
PermissionPromptTexts permission_prompt_texts(std::string_view language, std::string_view host, PermissionAsk ask);

} // namespace desktop
