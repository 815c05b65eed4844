// Where qemu-user gets a fault past the end of a mapped file wrong, the
// tests that depend on that fault say so and step aside: qemu-s390x,
// qemu-arm and qemu-mipsel hand the signal handler a wrong address (not
// qemu-aarch64, qemu-mips64el or qemu-riscv64), and with -p, pages
// larger than the host's, the host still faults 4 KiB at a time, within
// the last page too, and gives SIGSEGV in a mapping made past the file's
// end. nullptr where faults are where they should be.
#pragma once

#if defined(VST_EMULATED) && defined(__s390x__)
inline constexpr const char *emulated_faults_astray =
    "qemu-s390x hands the signal handler a scrambled fault address";
#elif defined(VST_EMULATED) && defined(__arm__)
inline constexpr const char *emulated_faults_astray =
    "qemu-arm hands the signal handler a fault address 4 KiB too high";
#elif defined(VST_EMULATED) && defined(__mips__) && !defined(__mips64)
inline constexpr const char *emulated_faults_astray =
    "qemu-mipsel hands the signal handler a fault address 4 KiB too high";
#elif defined(VST_EMULATED_PAGE_SIZE)
inline constexpr const char *emulated_faults_astray =
    "qemu-user's larger pages (-p) still fault 4 KiB at a time, and SIGSEGV past a file's end";
#else
inline constexpr const char *emulated_faults_astray = nullptr;
#endif
