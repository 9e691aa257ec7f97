/*
 * Compresses a whole page in one call at Brotli's highest quality, spending encoding time to get
 * smaller output.
 */
#include "pack_page.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>

std::string pack_page(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Passed in as the buffer's capacity and overwritten with the compressed length.
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(out_size);
  return out;
}
