// Brotli decoding of the packed pages.
#include "desktop/platform.hpp"

#include <brotli/decode.h>

namespace desktop::platform {

std::expected<std::string, std::string> decompress_page(std::span<const unsigned char> data, std::size_t decoded_size) {
  std::string out(decoded_size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, so a stream that
  // decodes to fewer bytes than decoded_size is refused like one that needs more.
  std::size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(data.size(), data.data(), &out_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != decoded_size)
    return std::unexpected(std::string("packed page is damaged"));
  return out;
}

} // namespace desktop::platform
