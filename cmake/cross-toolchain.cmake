# Cross-building for the other systems the tool runs on, each tested here
# under an emulator that CTest puts before every program it runs. The
# preset names the target in NIMBRAL_TARGET:
#
#   windows  x86-64 Windows, MinGW-w64, run under wine
#   arm64    64-bit ARM Linux, run under qemu-user
#   armhf    32-bit ARM Linux (hard float), run under qemu-user
#   s390x    IBM Z Linux, big-endian, run under qemu-user
#   web      WebAssembly, Debian's emscripten, run under Node.js

set(NIMBRAL_TARGET "" CACHE STRING "windows, arm64, armhf, s390x or web")
# The compiler checks' own projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMBRAL_TARGET)

if(NIMBRAL_TARGET STREQUAL "web")
  # Emscripten's own toolchain file names the compilers and the system;
  # Node.js runs what it builds.
  include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
  find_program(NODE node REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NODE})
  return()
endif()

if(NIMBRAL_TARGET STREQUAL "windows")
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(triple x86_64-w64-mingw32)
  # The posix thread model: GoogleTest needs std::mutex.
  set(CMAKE_C_COMPILER ${triple}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
  set(CMAKE_RC_COMPILER ${triple}-windres)
  # No MinGW runtime DLLs to ship beside the program.
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  if(NIMBRAL_TARGET STREQUAL "arm64")
    set(CMAKE_SYSTEM_PROCESSOR aarch64)
    set(triple aarch64-linux-gnu)
    set(qemu qemu-aarch64)
  elseif(NIMBRAL_TARGET STREQUAL "armhf")
    set(CMAKE_SYSTEM_PROCESSOR armv7l)
    set(triple arm-linux-gnueabihf)
    set(qemu qemu-arm)
  elseif(NIMBRAL_TARGET STREQUAL "s390x")
    set(CMAKE_SYSTEM_PROCESSOR s390x)
    set(triple s390x-linux-gnu)
    set(qemu qemu-s390x)
  else()
    message(FATAL_ERROR "NIMBRAL_TARGET must be windows, arm64, armhf, s390x or web")
  endif()
  set(CMAKE_C_COMPILER ${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${triple}-g++)
  # Debian's multiarch directory, where the library is installed.
  set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${triple})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
