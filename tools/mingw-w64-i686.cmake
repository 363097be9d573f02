# Cross-builds the 32-bit Windows executable with Debian's mingw-w64.
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)

# Windows XP SP3 on any processor it ran on: the oldest API, so that no later
# function can come in through our own code, and no SSE2 (a Pentium III or an
# Athlon XP has none).
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -D_WIN32_WINNT=0x0501 -DWINVER=0x0501")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
