# Sourced by the build scripts: compiles through ccache where it is installed, with paths taken
# relative to the checkout, so that another checkout of the same sources rebuilds from the cache.
# Sets `launcher` to the CMake arguments that add it (empty without ccache).
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
