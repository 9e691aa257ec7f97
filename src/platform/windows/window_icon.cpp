// The windows' icon: the executable's icon group 32512 at the system's icon size, as RGBA pixels.
#include "platform/windows/windows_services.hpp"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace desktop::platform {

namespace {

constexpr int icon_group = 32512;

struct IconRelease {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct BitmapRelease {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
struct ModuleRelease {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconRelease>;
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapRelease>;
using OwnedModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleRelease>;

// The bitmap's pixels as 32-bit top-down BGRA rows.
std::optional<std::vector<std::uint8_t>> pixels_of(HBITMAP bitmap, int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  // A negative height asks for the top row first; a positive one would deliver the image upside
  // down.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // Four bytes per pixel need no row padding: 32 by 32 pixels take 4096 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Fewer rows than asked for would leave part of the image zeroed, so that counts as failure.
  if (rows != height) return std::nullopt;
  return pixels;
}

// Loads the icon, reads its colour bitmap through pixels_of, settles the alpha channel and
// reorders the bytes. The pixels are copied, so the result does not depend on the module staying
// loaded.
std::optional<RgbaImage> icon_of(HMODULE module) {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width <= 0 || height <= 0) width = height = 32;
  // Loaded without LR_SHARED, so the icon belongs to this function and must be destroyed.
  const OwnedIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(icon_group), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::nullopt;
  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) return std::nullopt;
  // GetIconInfo creates both bitmaps for the caller, who has to delete them apart from the icon.
  const OwnedBitmap color(info.hbmColor);
  const OwnedBitmap mask(info.hbmMask);
  BITMAP size{};
  // A black-and-white icon has no colour bitmap and yields no image. The size used from here on is
  // the bitmap's own, not the one requested.
  if (!color || GetObjectW(color.get(), sizeof size, &size) == 0) return std::nullopt;

  auto pixels = pixels_of(color.get(), size.bmWidth, size.bmHeight);
  if (!pixels) return std::nullopt;
  bool has_alpha = false;
  // Alpha is every fourth byte, starting at index 3; one nonzero value is enough to trust the
  // channel.
  for (std::size_t i = 3; i < pixels->size() && !has_alpha; i += 4) has_alpha = (*pixels)[i] != 0;
  if (!has_alpha) {
    // An image without an alpha channel: its transparency is in the mask (set bits are transparent).
    const auto transparent = pixels_of(mask.get(), size.bmWidth, size.bmHeight);
    if (!transparent) return std::nullopt;
    // Read at 32 bits, a set mask bit turns into white and a clear one into black, so the first
    // byte decides: 255 gives alpha 0, 0 gives alpha 255.
    for (std::size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i + 3] = (*transparent)[i] != 0 ? 0 : 255;
  }
  // Swaps blue and red: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
  for (std::size_t i = 0; i < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
  return RgbaImage{size.bmWidth, size.bmHeight, std::move(*pixels)};
}

} // namespace

// A null name means the running executable; this handle is not counted and must not be freed.
std::optional<RgbaImage> default_window_icon() { return icon_of(GetModuleHandleW(nullptr)); }

std::optional<RgbaImage> window_icon_from(const std::filesystem::path& module) {
  // Mapped as data only, so none of the module's code runs. It is released on return, after
  // icon_of has copied the pixels.
  const OwnedModule loaded(
      LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!loaded) return std::nullopt;
  return icon_of(loaded.get());
}

} // namespace desktop::platform
