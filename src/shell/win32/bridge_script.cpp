// The bridge's page script with this run's key, and the policy's hash of what the shell injects.
#include "shell/win32/resources.hpp"
#include "shell/win32/win32_shell.hpp"

#include <bcrypt.h>
#include <wincrypt.h>

#include <array>

namespace desktop::win32 {

std::string bridge_script_with_key(const std::string& call_key) {
  static constexpr std::string_view token = "@QUORVALE_CALL_KEY@";
  std::string script(resources::bridge);
  if (const auto at = script.find(token); at != std::string::npos) script.replace(at, token.size(), call_key);
  return script;
}

std::string sha256_source(const std::string& script) {
  std::array<unsigned char, 32> digest{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // Without a hash the policy simply lists none: the injected scripts do not depend on it.
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
  const NTSTATUS hashed =
      BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(script.data())),
                 static_cast<ULONG>(script.size()), digest.data(), static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (hashed < 0) return {};
  DWORD length = 0;
  constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringA(digest.data(), static_cast<DWORD>(digest.size()), flags, nullptr, &length)) return {};
  std::string encoded(length, '\0');
  if (!CryptBinaryToStringA(digest.data(), static_cast<DWORD>(digest.size()), flags, encoded.data(), &length))
    return {};
  encoded.resize(length);
  return "sha256-" + encoded;
}

} // namespace desktop::win32
