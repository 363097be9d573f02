# Cross-builds the 64-bit Windows executable with Debian's mingw-w64.
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The oldest 64-bit Windows (XP x64 and Server 2003 are version 5.2), so that
# no later function can come in through our own code.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0502 -DWINVER=0x0502")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
