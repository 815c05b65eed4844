# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el) with
# Debian's cross compilers (g++-powerpc64le-linux-gnu); test programs run
# under qemu-user (qemu-ppc64le), which finds the target's loader and
# libraries under the same root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)

set(CMAKE_C_COMPILER powerpc64le-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc64le-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/powerpc64le-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's ppc64el kernels use 64 KiB pages; qemu-user reports the host's
# 4 KiB unless -p says otherwise. With -p 65536, sysconf(_SC_PAGESIZE) and
# the addresses mmap hands out are those of the real machine, so the
# loader's page arithmetic runs as it would there, though the host still
# faults and checks alignment 4 KiB at a time. But qemu 7.2 then maps a
# shared library's data from its file only up to the 4 KiB page that holds
# the file's end and leaves the rest of the 64 KiB page unmapped: the first
# touch of libstdc++'s zeroed data there kills every C++ program as it
# starts. So the C++ runtime goes into each program, and only the C
# libraries are loaded.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le -p 65536 -L /usr/powerpc64le-linux-gnu)
