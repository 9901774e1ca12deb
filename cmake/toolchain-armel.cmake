# Cross build for Debian armel (ARM EABI, soft-float calling convention) against
# the private sysroot that scripts/setup builds. Tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(DEFINED ENV{ZOLVANE_SYSROOT})
  set(ZV_SYSROOT "$ENV{ZOLVANE_SYSROOT}")
elseif(DEFINED ENV{ZOLVANE_STATE})
  set(ZV_SYSROOT "$ENV{ZOLVANE_STATE}/sysroot-armel")
else()
  set(ZV_SYSROOT "/opt/zolvane/sysroot-armel")
endif()
if(NOT EXISTS "${ZV_SYSROOT}/usr/lib/arm-linux-gnueabi")
  message(FATAL_ERROR "no armel sysroot at ${ZV_SYSROOT}: run scripts/setup")
endif()

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_ASM_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_SYSROOT "${ZV_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

# ARMv6 with VFP keeps the soft-float calling convention of the modules while
# letting floating point run on the FPU (ten times faster under qemu).
set(ZV_ARCH_FLAGS "-march=armv6 -mfpu=vfp -mfloat-abi=softfp -marm")
set(CMAKE_C_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZV_ARCH_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${ZV_ARCH_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} "${ZV_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${ZV_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZV_SYSROOT}")
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} "${ZV_SYSROOT}/usr/include")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ZV_SYSROOT}")
