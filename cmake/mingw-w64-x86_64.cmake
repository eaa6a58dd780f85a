# 64-bit Windows programs from Debian's mingw-w64 cross compilers.
#
# The -posix variants: their C++ runtime has std::thread and the chrono
# clocks on the POSIX thread model. Everything is linked statically, so the
# programs import only the system's own DLLs and run on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLUMO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLUMO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLUMO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PLUMO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLUMO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine, through a wrapper that gives them a prefix
# of the build's own (test discovery and ctest alike).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
