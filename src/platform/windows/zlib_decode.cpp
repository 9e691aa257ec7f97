// Decompression of the packed pages in the Windows build, which packs them with zlib.
#include "desktop/platform.hpp"

#include <zlib.h>

#include <limits>

namespace desktop::platform {

std::expected<std::string, std::string> decompress_page(std::span<const unsigned char> data, std::size_t decoded_size) {
  if (data.size() >= std::numeric_limits<uLong>::max() || decoded_size >= std::numeric_limits<uLongf>::max())
    return std::unexpected(std::string("packed page is damaged"));
  // One spare byte, so that a stream longer than recorded shows as damaged instead of being cut.
  std::string out(decoded_size + 1, '\0');
  auto out_size = static_cast<uLongf>(out.size());
  const int result =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, data.data(), static_cast<uLong>(data.size()));
  if (result != Z_OK || out_size != decoded_size) return std::unexpected(std::string("packed page is damaged"));
  out.resize(decoded_size);
  return out;
}

} // namespace desktop::platform
