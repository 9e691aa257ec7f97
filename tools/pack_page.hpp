// The packer's compression: Brotli (pack_brotli.cpp), or zlib in the Windows build (pack_zlib.cpp),
// matching the decoder the platform layer links.
#pragma once

#include <string>

std::string pack_page(const std::string& data);
