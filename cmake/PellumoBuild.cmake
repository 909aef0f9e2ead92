# Build speed: compiler cache, linker, debug information and unity builds.
# Included by the top-level CMakeLists.txt before any target exists, so every target picks these up.
# scripts/build-time.sh measures what they buy.

# Compiler cache. The cache settings travel with the compile command, not with a per-user config file:
# a fresh clone in another folder (CI, as root) then finds what an earlier clone compiled. Paths under
# the source folder are rewritten relative, and the working folder stays out of the hash.
option(PELLUMO_CCACHE "Compile through ccache when it is installed" ON)
if(PELLUMO_CCACHE)
  find_program(PELLUMO_CCACHE_PROGRAM ccache)
endif()
if(PELLUMO_CCACHE AND PELLUMO_CCACHE_PROGRAM)
  # pch_defines and time_macros let precompiled headers be cached; the include_file_* entries keep a
  # freshly cloned header (new mtime) from forcing the slow path.
  set(pellumo_ccache_launcher
    ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${PELLUMO_CCACHE_PROGRAM})
  # A normal variable: it wins over a plain "ccache" given with -D, which would miss the base folder.
  set(CMAKE_C_COMPILER_LAUNCHER ${pellumo_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${pellumo_ccache_launcher})
endif()

# Linker: mold links the test programs several times faster than GNU ld, and faster than lld.
# "auto" takes the first of mold, lld that the compiler accepts; "default" leaves the compiler's own.
set(PELLUMO_LINKER auto CACHE STRING "Linker: auto, mold, lld or default")
set_property(CACHE PELLUMO_LINKER PROPERTY STRINGS auto mold lld default)
include(CheckLinkerFlag)
set(pellumo_linker_candidates)
if(PELLUMO_LINKER STREQUAL "auto")
  set(pellumo_linker_candidates mold lld)
elseif(NOT PELLUMO_LINKER STREQUAL "default")
  set(pellumo_linker_candidates ${PELLUMO_LINKER})
endif()
foreach(linker ${pellumo_linker_candidates})
  string(TOUPPER ${linker} linker_upper)
  check_linker_flag(CXX -fuse-ld=${linker} PELLUMO_HAS_LINKER_${linker_upper})
  if(PELLUMO_HAS_LINKER_${linker_upper})
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linker: ${linker}")
    break()
  endif()
endforeach()

# Debug information: a failing test or a crash needs function names and line numbers (a backtrace),
# not local variables. Level 1 keeps those and makes the objects, the cache and the links smaller.
set(PELLUMO_DEBUG_LEVEL 1 CACHE STRING "-g level for RelWithDebInfo builds (0-3)")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g${PELLUMO_DEBUG_LEVEL}>)
endif()

# Unity builds for every target: its sources compile in batches of 8 per compiler run, so the headers,
# inline functions and templates they share are compiled once per batch instead of once per file, and
# the precompiled header (whose loading alone costs a few processor seconds) is loaded once per batch.
# pellumo_unity(<target> [BATCH <n>] [EXCLUDE <source>...]) changes the batch size, and a source that
# clashes with its neighbours (the same file-local name defined in two sources) goes under EXCLUDE and
# compiles alone. -DPELLUMO_UNITY=OFF turns every unity build off, e.g. to find such a clash.
option(PELLUMO_UNITY "Unity builds" ON)
if(PELLUMO_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # A unity source includes the sources by absolute path, so __FILE__ (every test assertion, every
  # log line that names its place) would put the clone's folder into the code and the compiler cache
  # would miss in any other clone.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endif()
function(pellumo_unity target)
  cmake_parse_arguments(ARG "" "BATCH" "EXCLUDE" ${ARGN})
  if(NOT PELLUMO_UNITY)
    return()
  endif()
  if(ARG_BATCH)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  endif()
  if(ARG_EXCLUDE)
    set_source_files_properties(${ARG_EXCLUDE} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# pkg-config packages as the imported target PkgConfig::<prefix>. GStreamer's flags carry -pthread,
# which defines _REENTRANT and would make the shared precompiled header unusable for the target and
# everything linking it; Qt links the thread library anyway.
function(pellumo_pkg_target prefix)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
  get_target_property(options PkgConfig::${prefix} INTERFACE_COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-pthread")
    set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
  endif()
endfunction()
