# find_package(ZolvaneSDK): the installed module SDK. Gives add_ruq_module()
# (RuqModule.cmake, beside this file) and the variables RUQ_SDK_DIR,
# RUQPACK_EXECUTABLE and RUQDUMP_EXECUTABLE. Configuring stops with what is
# missing (the ARM compiler, its C library, a file of the SDK) and how to
# get it.
get_filename_component(_ruq_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(RUQ_SDK_DIR "${_ruq_prefix}/share/zolvane-sdk" CACHE INTERNAL "")
set(RUQPACK_EXECUTABLE "${_ruq_prefix}/bin/ruqpack" CACHE INTERNAL "")
set(RUQDUMP_EXECUTABLE "${_ruq_prefix}/bin/ruqdump" CACHE INTERNAL "")
set(RUQ_TOOLS_DEPENDS "" CACHE INTERNAL "")
set(RUQ_TOOLS_TARGETS "" CACHE INTERNAL "")
foreach(_ruq_tool ruqpack ruqdump)
  if(NOT EXISTS "${_ruq_prefix}/bin/${_ruq_tool}")
    set(ZolvaneSDK_FOUND FALSE)
    set(ZolvaneSDK_NOT_FOUND_MESSAGE
      "${_ruq_prefix}/bin/${_ruq_tool} is missing: the SDK at ${_ruq_prefix} is incomplete; install it again "
      "with 'cmake --preset sdk && cmake --build --preset sdk && cmake --install build/sdk --prefix ${_ruq_prefix}'")
    return()
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/RuqModule.cmake")
set(ZolvaneSDK_FOUND TRUE)
