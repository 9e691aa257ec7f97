# Libraries of the Windows cross build (see cmake/mingw-w64-x86_64.cmake).

# nlohmann/json is header-only and the same for every target. Only its own folder is made visible:
# adding the host's include folder would let host headers leak into the Windows build.
find_path(QUORVALE_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(quorvale_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${quorvale_json_include})
file(CREATE_LINK ${QUORVALE_NLOHMANN_DIR}/nlohmann ${quorvale_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${quorvale_json_include})

# zlib packs the pages: no Brotli is packaged for mingw-w64.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
