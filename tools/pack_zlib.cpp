/*
 * Compresses a whole page into a single zlib stream, throwing on any failure.
 */
#include "pack_page.hpp"

#include <zlib.h>

#include <stdexcept>

std::string pack_page(const std::string& data) {
  uLongf out_size = compressBound(static_cast<uLong>(data.size()));
  std::string out(out_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &out_size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  // compress2 has replaced the worst-case bound with the actual length; untrimmed, zero bytes
  // would trail the stream.
  out.resize(out_size);
  return out;
}
