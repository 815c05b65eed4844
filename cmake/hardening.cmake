# Debian's usual hardening, for the tool and the code it is built from: a
# position-independent executable, a canary in functions with local arrays,
# the C library's checked string and I/O calls, and relocations made
# read-only before main. VST_HARDENING=OFF leaves the compiler's defaults,
# to measure what the flags cost.
option(VST_HARDENING "Build the tool with Debian's hardening flags" ON)

add_library(vst_hardening INTERFACE)
if(VST_HARDENING)
  # Without this check CMake compiles position-independent code but links
  # without -pie.
  include(CheckPIESupported)
  check_pie_supported()
  set_target_properties(vst_hardening PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(vst_hardening INTERFACE
    -fstack-protector-strong -Wformat -Werror=format-security)
  # The checked calls need the optimizer to know buffer sizes (glibc warns
  # at -O0), and they hide accesses from the sanitizers' own checks.
  if(NOT VST_SANITIZE AND NOT VST_FUZZ)
    target_compile_options(vst_hardening INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(vst_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
