# Building .ruq modules from C and C++ sources.
#
#   add_ruq_module(<name> SOURCES <files>...
#                  [THUMB] [CODE_SIZE] [ALLOW_MISSING_IMPORTS]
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
# text; COMPRESS picks the file's compression. The target <name> builds the
# module; its properties RUQ_FILE and RUQ_ELF name the two outputs.
#
# Expects RUQ_SDK_DIR (the sdk folder), RUQPACK_EXECUTABLE and
# RUQDUMP_EXECUTABLE; when the tools are built in the same build,
# RUQ_TOOLS_DEPENDS (what the packing step depends on) and RUQ_TOOLS_TARGETS
# (the targets that build them). With RUQ_MODULE_DUMP_TESTS set, each
# module also gets a test that runs ruqdump on it (text and JSON).
# RUQ_MODULE_WARNINGS (default -Wall -Wextra) sets the warning flags.

find_program(RUQ_ARM_CC arm-none-eabi-gcc REQUIRED)
find_program(RUQ_ARM_CXX arm-none-eabi-g++ REQUIRED)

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

# The SDK's start-up code and C library glue, compiled once per build and
# instruction set: in the module's own, so that no call between them and the
# C library of that instruction set needs an interworking stub.
function(_ruq_runtime_objects mode out)
  set(dir ${CMAKE_BINARY_DIR}/ruq-runtime/${mode})
  set(parts start syscalls console printf format format_float scanf)
  list(TRANSFORM parts APPEND .o OUTPUT_VARIABLE objects)
  list(TRANSFORM objects PREPEND ${dir}/)
  if(NOT TARGET ruq_runtime_${mode})
    foreach(part IN LISTS parts)
      add_custom_command(OUTPUT ${dir}/${part}.o
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${RUQ_ARM_CC} ${RUQ_MODULE_ARCH_FLAGS} -m${mode} ${RUQ_MODULE_COMMON_FLAGS}
                -std=gnu11 -Wall -Wextra -Werror -I${RUQ_SDK_DIR}/include
                -MD -MF ${dir}/${part}.o.d -c ${RUQ_SDK_DIR}/lib/${part}.c -o ${dir}/${part}.o
        DEPENDS ${RUQ_SDK_DIR}/lib/${part}.c
        DEPFILE ${dir}/${part}.o.d
        COMMENT "Building module runtime ${mode}/${part}.o"
        VERBATIM)
    endforeach()
    add_custom_target(ruq_runtime_${mode} DEPENDS ${objects})
  endif()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

function(add_ruq_module name)
  cmake_parse_arguments(ARG "THUMB;CODE_SIZE;ALLOW_MISSING_IMPORTS"
    "COMPRESS;CONFIG;VERSION;ARCH;OUTPUT_DIRECTORY;OUTPUT_NAME"
    "SOURCES;INCLUDE_DIRECTORIES;COMPILE_DEFINITIONS;COMPILE_OPTIONS;LINK_OPTIONS;PACK_OPTIONS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_ruq_module(${name}): no SOURCES")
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
  _ruq_runtime_objects(${instruction_set} runtime_objects)
  if(NOT DEFINED RUQ_MODULE_WARNINGS)
    set(RUQ_MODULE_WARNINGS -Wall -Wextra)
  endif()
  set(flags ${RUQ_MODULE_ARCH_FLAGS} ${mode} ${RUQ_MODULE_COMMON_FLAGS} ${RUQ_MODULE_WARNINGS}
      -I${RUQ_SDK_DIR}/include -isystem ${gl_include})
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

  set(elf ${work}/${ARG_OUTPUT_NAME}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${linker} ${RUQ_MODULE_ARCH_FLAGS} ${mode} -nostartfiles -T ${RUQ_SDK_DIR}/ruq.ld
            -Wl,--emit-relocs -Wl,--unresolved-symbols=ignore-all -Wl,--gc-sections
            -Wl,--target1-abs -Wl,--target2=rel -Wl,--use-blx -Wl,--pic-veneer -Wl,--no-warn-rwx-segments
            -Wl,-Map=${work}/${ARG_OUTPUT_NAME}.map ${ARG_LINK_OPTIONS}
            ${runtime_objects} ${objects} -lm -o ${elf}
    DEPENDS ${objects} ${runtime_objects} ${RUQ_SDK_DIR}/ruq.ld
    COMMENT "Linking module ${name}"
    COMMAND_EXPAND_LISTS VERBATIM)

  set(pack_flags "")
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
  add_dependencies(${name} ruq_runtime_${instruction_set})
  if(RUQ_TOOLS_TARGETS)
    add_dependencies(${name} ${RUQ_TOOLS_TARGETS})
  endif()
  set_target_properties(${name} PROPERTIES RUQ_FILE ${ruq} RUQ_ELF ${elf})

  if(RUQ_MODULE_DUMP_TESTS)
    add_test(NAME ruqdump.${name}
      COMMAND sh -c "\"$1\" --json \"$2\" | python3 -m json.tool >/dev/null && \"$1\" \"$2\"" sh
              ${RUQDUMP_EXECUTABLE} ${ruq})
  endif()
endfunction()
