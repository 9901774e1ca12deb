# Building .ruq modules from C and C++ sources.
#
#   add_ruq_module(<name> SOURCES <files>...
#                  [THUMB] [CODE_SIZE] [ALLOW_MISSING_IMPORTS] [NO_FUNCTION_NAMES] [SDL]
#                  [COMPRESS zlib|gzip|lzma] [CONFIG <app.yve>]
#                  [VERSION <x.y.z>] [ARCH <name>]
#                  [OUTPUT_DIRECTORY <dir>] [OUTPUT_NAME <file name without .ruq>]
#                  [INCLUDE_DIRECTORIES <dirs>...] [COMPILE_DEFINITIONS <defs>...]
#                  [COMPILE_OPTIONS <flags>...] [LINK_OPTIONS <flags>...]
#                  [PACK_OPTIONS <ruqpack flags>...])
#
# Compiles the sources with the bare-metal ARM toolchain (arm-none-eabi) for
# an ARMv6 device with the soft-float calling convention, links them with the
# SDK's start-up code and C library at the fixed base of sdk/ruq.ld, and packs
# the result with ruqpack into <OUTPUT_DIRECTORY>/<name>.ruq (default: the
# current binary folder). THUMB compiles the sources as Thumb code; CODE_SIZE
# puts code and data into separate blocks; CONFIG embeds a configuration
# text; SDL links the SDK's SDL 1.2 library (sdk/sdl) and puts its headers
# on the include path; COMPRESS picks the file's compression; VERSION is the runtime
# interface version the module declares (not the game's own version).
# The module carries its function names for ruqdump unless NO_FUNCTION_NAMES
# is given. The target <name> builds the module; its properties RUQ_FILE and
# RUQ_ELF name the two outputs, RUQ_MAP the link map. sdk/README.md explains
# every option.
#
# Expects RUQ_SDK_DIR (the sdk folder: include/, lib/, crt/, ruq.ld),
# RUQPACK_EXECUTABLE and RUQDUMP_EXECUTABLE; when the tools are built in the
# same build, RUQ_TOOLS_DEPENDS (what the packing step depends on) and
# RUQ_TOOLS_TARGETS (the targets that build them). With RUQ_MODULE_DUMP_TESTS
# set, each module also gets a test that runs ruqdump on it (text and JSON).
# RUQ_MODULE_WARNINGS (default -Wall -Wextra) sets the warning flags.

# Included straight from an SDK folder (sdk/cmake/RuqModule.cmake), the
# folder is the one around this file.
if(NOT RUQ_SDK_DIR AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/../ruq.ld")
  get_filename_component(RUQ_SDK_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Everything a module build needs, checked once when this file is included,
# so that a missing piece stops the configuration with what to do instead of
# failing later inside the build.
function(_ruq_check_sdk)
  set(problems "")
  if(NOT RUQ_SDK_DIR OR NOT EXISTS "${RUQ_SDK_DIR}/ruq.ld")
    string(APPEND problems "  - the SDK folder (RUQ_SDK_DIR = '${RUQ_SDK_DIR}') has no ruq.ld: "
      "point CMAKE_PREFIX_PATH (or ZolvaneSDK_DIR) at an SDK installed with 'cmake --install'\n")
  else()
    foreach(file include/ruq/ruq.h lib/start.c)
      if(NOT EXISTS "${RUQ_SDK_DIR}/${file}")
        string(APPEND problems "  - ${RUQ_SDK_DIR}/${file} is missing: the SDK is incomplete; "
          "install it again with 'cmake --install'\n")
      endif()
    endforeach()
  endif()
  find_program(RUQ_ARM_CC arm-none-eabi-gcc)
  find_program(RUQ_ARM_CXX arm-none-eabi-g++)
  if(NOT RUQ_ARM_CC OR NOT RUQ_ARM_CXX OR NOT EXISTS "${RUQ_ARM_CC}" OR NOT EXISTS "${RUQ_ARM_CXX}")
    string(APPEND problems "  - the ARM compiler arm-none-eabi-gcc / arm-none-eabi-g++ is not on PATH: "
      "on Debian, apt-get install gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib\n")
  else()
    foreach(pair "libc.a:libnewlib-arm-none-eabi" "libstdc++.a:libstdc++-arm-none-eabi-newlib")
      string(REPLACE ":" ";" pair "${pair}")
      list(GET pair 0 library)
      list(GET pair 1 package)
      execute_process(COMMAND ${RUQ_ARM_CC} -march=armv6 -mfloat-abi=soft -print-file-name=${library}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        string(APPEND problems "  - the ARM compiler finds no ${library}: apt-get install ${package}\n")
      endif()
    endforeach()
  endif()
  if(NOT RUQPACK_EXECUTABLE OR (NOT RUQ_TOOLS_DEPENDS AND NOT EXISTS "${RUQPACK_EXECUTABLE}"))
    string(APPEND problems "  - ruqpack was not found (RUQPACK_EXECUTABLE = '${RUQPACK_EXECUTABLE}'): "
      "it is installed in the SDK's bin folder by 'cmake --install'\n")
  endif()
  if(problems)
    message(FATAL_ERROR "Modules cannot be built here:\n${problems}"
      "${RUQ_SDK_DIR}/README.md (\"Installing the SDK\") lists what a machine needs.")
  endif()
endfunction()
_ruq_check_sdk()



# ARMv6 with the soft-float calling convention, the host's own ABI; words
# for every address (no MOVW/MOVT pairs, which the host cannot relocate) and
# plain BL for every call (bound by the host, no long-call veneers).
set(RUQ_MODULE_ARCH_FLAGS -march=armv6 -mfloat-abi=soft CACHE INTERNAL "")
set(RUQ_MODULE_COMMON_FLAGS
  -O2 -g -ffunction-sections -fdata-sections -fno-pic -mno-long-calls -mword-relocations
  -DEGL_NO_PLATFORM_SPECIFIC_TYPES CACHE INTERNAL "")

# The system's EGL and OpenGL ES headers, without the rest of the build
# machine's include folder (which is not for this compiler).
function(_ruq_gl_headers out)
  set(dir ${CMAKE_BINARY_DIR}/ruq-gl-include)
  foreach(sub EGL GLES GLES2 KHR)
    if(EXISTS /usr/include/${sub} AND NOT EXISTS ${dir}/${sub})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK /usr/include/${sub} ${dir}/${sub} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The SDK's start-up code, C library glue (lib/) and language support
# (crt/), compiled once per build and instruction set: in the module's own,
# so that no call between them and the C library of that instruction set
# needs an interworking stub. `kind` is c (every module) or cxx (the C++
# support, only for modules with C++ sources: it pulls in the C++ library).
function(_ruq_runtime_objects mode kind out)
  set(dir ${CMAKE_BINARY_DIR}/ruq-runtime/${mode})
  set(kind_flags "")
  if(kind STREQUAL "cxx")
    file(GLOB sources ${RUQ_SDK_DIR}/crt/*.cpp)
  elseif(kind STREQUAL "sdl")
    file(GLOB sources ${RUQ_SDK_DIR}/sdl/*.c)
    _ruq_gl_headers(gl_include)
    set(kind_flags -I${RUQ_SDK_DIR}/sdl/include -I${RUQ_SDK_DIR}/sdl/include/SDL -isystem ${gl_include})
  else()
    file(GLOB sources ${RUQ_SDK_DIR}/lib/*.c ${RUQ_SDK_DIR}/crt/*.c)
  endif()
  set(objects "")
  foreach(source IN LISTS sources)
    get_filename_component(part ${source} NAME_WE)
    get_filename_component(folder ${source} DIRECTORY)
    get_filename_component(folder ${folder} NAME)
    list(APPEND objects ${dir}/${folder}-${part}.o)
  endforeach()
  if(NOT TARGET ruq_runtime_${kind}_${mode})
    foreach(source IN LISTS sources)
      get_filename_component(part ${source} NAME_WE)
      get_filename_component(folder ${source} DIRECTORY)
      get_filename_component(folder ${folder} NAME)
      set(object ${dir}/${folder}-${part}.o)
      if(kind STREQUAL "cxx")
        set(compiler ${RUQ_ARM_CXX} -std=gnu++17)
      else()
        set(compiler ${RUQ_ARM_CC} -std=gnu11)
      endif()
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${compiler} ${RUQ_MODULE_ARCH_FLAGS} -m${mode} ${RUQ_MODULE_COMMON_FLAGS}
                -Wall -Wextra -Werror -I${RUQ_SDK_DIR}/include ${kind_flags}
                -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Building module runtime ${mode}/${folder}-${part}.o"
        COMMAND_EXPAND_LISTS VERBATIM)
    endforeach()
    add_custom_target(ruq_runtime_${kind}_${mode} DEPENDS ${objects})
  endif()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

function(add_ruq_module name)
  cmake_parse_arguments(ARG "THUMB;CODE_SIZE;ALLOW_MISSING_IMPORTS;NO_FUNCTION_NAMES;SDL"
    "COMPRESS;CONFIG;VERSION;ARCH;OUTPUT_DIRECTORY;OUTPUT_NAME"
    "SOURCES;INCLUDE_DIRECTORIES;COMPILE_DEFINITIONS;COMPILE_OPTIONS;LINK_OPTIONS;PACK_OPTIONS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_ruq_module(${name}): no SOURCES; name the module's C and C++ files, "
      "as in add_ruq_module(${name} SOURCES main.c)")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_ruq_module(${name}): unknown arguments '${ARG_UNPARSED_ARGUMENTS}'; "
      "sdk/README.md lists the options")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  _ruq_gl_headers(gl_include)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.module)
  set(instruction_set arm)
  if(ARG_THUMB)
    set(instruction_set thumb)
  endif()
  set(mode -m${instruction_set})
  _ruq_runtime_objects(${instruction_set} c runtime_objects)
  set(runtime_targets ruq_runtime_c_${instruction_set})
  if(NOT DEFINED RUQ_MODULE_WARNINGS)
    set(RUQ_MODULE_WARNINGS -Wall -Wextra)
  endif()
  set(flags ${RUQ_MODULE_ARCH_FLAGS} ${mode} ${RUQ_MODULE_COMMON_FLAGS} ${RUQ_MODULE_WARNINGS}
      -I${RUQ_SDK_DIR}/include -isystem ${gl_include})
  # SDL 1.2 programs include <SDL/SDL.h> or <SDL.h>; the library links in
  # with the module (unused parts fall to --gc-sections).
  if(ARG_SDL)
    list(APPEND flags -I${RUQ_SDK_DIR}/sdl/include -I${RUQ_SDK_DIR}/sdl/include/SDL)
    _ruq_runtime_objects(${instruction_set} sdl sdl_objects)
    list(APPEND runtime_objects ${sdl_objects})
    list(APPEND runtime_targets ruq_runtime_sdl_${instruction_set})
  endif()
  foreach(dir IN LISTS ARG_INCLUDE_DIRECTORIES)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${dir})
  endforeach()
  foreach(def IN LISTS ARG_COMPILE_DEFINITIONS)
    list(APPEND flags -D${def})
  endforeach()
  list(APPEND flags ${ARG_COMPILE_OPTIONS})

  set(objects "")
  set(linker ${RUQ_ARM_CC})
  set(has_cxx OFF)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(REPLACE "../" "__/" rel "${rel}")
    set(object ${work}/${rel}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    get_filename_component(ext ${source} LAST_EXT)
    if(ext MATCHES "^\\.(cpp|cc|cxx|C)$")
      set(compiler ${RUQ_ARM_CXX})
      set(language -std=gnu++17)
      set(linker ${RUQ_ARM_CXX})
      set(has_cxx ON)
    elseif(ext MATCHES "^\\.(S|s)$")
      set(compiler ${RUQ_ARM_CC})
      set(language "")
    else()
      set(compiler ${RUQ_ARM_CC})
      set(language -std=gnu11)
    endif()
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${compiler} ${flags} ${language} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Building module object ${name}/${rel}.o"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  # C++ modules get the SDK's language support: aligned new, and a report of
  # an uncaught exception that names where it was thrown (the wrap lets the
  # support see each throw before the C++ library takes it).
  set(language_options "")
  if(has_cxx)
    _ruq_runtime_objects(${instruction_set} cxx cxx_objects)
    list(APPEND runtime_objects ${cxx_objects})
    list(APPEND runtime_targets ruq_runtime_cxx_${instruction_set})
    set(language_options -Wl,--wrap=__cxa_throw)
  endif()

  set(elf ${work}/${ARG_OUTPUT_NAME}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${linker} ${RUQ_MODULE_ARCH_FLAGS} ${mode} -nostartfiles -T ${RUQ_SDK_DIR}/ruq.ld
            -Wl,--emit-relocs -Wl,--unresolved-symbols=ignore-all -Wl,--gc-sections
            -Wl,--target1-abs -Wl,--target2=rel -Wl,--use-blx -Wl,--pic-veneer -Wl,--no-warn-rwx-segments
            -Wl,-Map=${work}/${ARG_OUTPUT_NAME}.map ${language_options} ${ARG_LINK_OPTIONS}
            ${runtime_objects} ${objects} -lm -o ${elf}
    DEPENDS ${objects} ${runtime_objects} ${RUQ_SDK_DIR}/ruq.ld
    COMMENT "Linking module ${name}"
    COMMAND_EXPAND_LISTS VERBATIM)

  # The link map tells ruqpack which object file uses a name the host lacks.
  set(pack_flags --map ${work}/${ARG_OUTPUT_NAME}.map)
  if(NOT ARG_NO_FUNCTION_NAMES)
    list(APPEND pack_flags --function-names)
  endif()
  if(ARG_CODE_SIZE)
    list(APPEND pack_flags --code-size)
  endif()
  if(ARG_ALLOW_MISSING_IMPORTS)
    list(APPEND pack_flags --allow-missing-imports)
  endif()
  if(ARG_COMPRESS)
    list(APPEND pack_flags --compress ${ARG_COMPRESS})
  endif()
  if(ARG_VERSION)
    list(APPEND pack_flags --version ${ARG_VERSION})
  endif()
  if(ARG_ARCH)
    list(APPEND pack_flags --arch ${ARG_ARCH})
  endif()
  set(config_depends "")
  if(ARG_CONFIG)
    get_filename_component(config ${ARG_CONFIG} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND pack_flags --config ${config})
    set(config_depends ${config})
  endif()
  list(APPEND pack_flags ${ARG_PACK_OPTIONS})

  set(ruq ${ARG_OUTPUT_DIRECTORY}/${ARG_OUTPUT_NAME}.ruq)
  add_custom_command(OUTPUT ${ruq}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIRECTORY}
    COMMAND ${RUQPACK_EXECUTABLE} ${pack_flags} ${elf} -o ${ruq}
    DEPENDS ${elf} ${RUQ_TOOLS_DEPENDS} ${config_depends}
    COMMENT "Packing module ${ARG_OUTPUT_NAME}.ruq"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${ruq})
  add_dependencies(${name} ${runtime_targets})
  if(RUQ_TOOLS_TARGETS)
    add_dependencies(${name} ${RUQ_TOOLS_TARGETS})
  endif()
  set_target_properties(${name} PROPERTIES RUQ_FILE ${ruq} RUQ_ELF ${elf} RUQ_MAP ${work}/${ARG_OUTPUT_NAME}.map)

  if(RUQ_MODULE_DUMP_TESTS)
    add_test(NAME ruqdump.${name}
      COMMAND sh -c "\"$1\" --json \"$2\" | python3 -m json.tool >/dev/null && \"$1\" \"$2\"" sh
              ${RUQDUMP_EXECUTABLE} ${ruq})
  endif()
endfunction()
