# Cross-compiling for 64-bit Windows with MinGW-w64 GCC, such as Debian's
# g++-mingw-w64-x86-64:
#   bash scripts/windows-deps.sh build/windows-deps
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQUILBEX_WINDOWS_DEPS="$PWD/build/windows-deps" -DQUILBEX_TESTS=OFF
# The compiler's posix threads variant is taken when there is one: -d
# converts files on std::thread workers, which the win32 variant of GCC
# before 13 lacks; its threads library is linked in statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILBEX_MINGW_PREFIX x86_64-w64-mingw32)
# -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-win32 picks another variant.
if(NOT CMAKE_CXX_COMPILER)
  find_program(CMAKE_CXX_COMPILER NAMES ${QUILBEX_MINGW_PREFIX}-g++-posix
               ${QUILBEX_MINGW_PREFIX}-g++ REQUIRED)
endif()
find_program(CMAKE_RC_COMPILER NAMES ${QUILBEX_MINGW_PREFIX}-windres)

# The libraries quilbex links, Little CMS 2 and libjpeg-turbo, cross-built
# by scripts/windows-deps.sh into a prefix of their own:
#   -DQUILBEX_WINDOWS_DEPS=/absolute/path/to/that/prefix
# pkg-config reads the .pc files of that prefix and of the target's tree
# only, never the build machine's own.
set(QUILBEX_WINDOWS_DEPS "" CACHE PATH
    "Prefix of the Windows libraries made by scripts/windows-deps.sh")
if(QUILBEX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR}
      "${QUILBEX_WINDOWS_DEPS}/lib/pkgconfig:/usr/${QUILBEX_MINGW_PREFIX}/lib/pkgconfig")
elseif(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${QUILBEX_MINGW_PREFIX}/lib/pkgconfig")
endif()

# Libraries and headers come from the target's tree (and the libraries'
# prefix) only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILBEX_MINGW_PREFIX} ${QUILBEX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
