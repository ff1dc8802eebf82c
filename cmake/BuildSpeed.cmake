# What keeps a clean build short on a small machine: ccache and lld when they are installed
# (neither is needed), lighter compile flags for test code, and precompiled headers that every
# test target of a kind shares. bench/ci/cost.sh measures the result.

# lld links the many test programs several times faster than the default linker.
option(PHONE_USE_LLD "Link with lld when it is installed" ON)
if(PHONE_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld PHONE_HAVE_LLD)
  if(PHONE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Test code is built with -Og and line tables (enough for a failing test's backtrace) instead of
# -O2 and full debug information: that is near half of its compile time, and the code under
# test, in the programs' libraries, keeps its flags.
set(PHONE_TEST_CODE_FLAGS -Og -g1 CACHE STRING "Compile flags of test code in a RelWithDebInfo build")

# A build nobody runs a debugger on (CI) can give the programs' libraries line tables only,
# as test code has: backtraces and sanitizer reports keep their file and line, and their
# compiles cost about a third less than with full debug information.
option(PHONE_LINE_TABLES "Line tables only instead of full debug information (RelWithDebInfo)" OFF)
if(PHONE_LINE_TABLES)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# phone_test_code(target): the compile settings every test target gets.
function(phone_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${PHONE_TEST_CODE_FLAGS}>")
endfunction()

# Precompiled headers, with GCC (the clang fuzz build goes without). The test kinds share one
# host target each, so the header is compiled once per build rather than once per test
# program. CMake adds -Winvalid-pch, so a header GCC refuses (which would only cost time)
# shows as a warning. The programs' libraries go without: with full debug information the
# precompiled file grows so large that mapping it costs what it saves.
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU AND NOT PHONE_FUZZ)
  option(PHONE_PCH "Precompile the heavy common headers" ON)
else()
  set(PHONE_PCH OFF)
endif()

# ccache rewrites paths under the common root of the source and build trees to relative ones
# and leaves the working directory out of the hash, so a fresh clone in another directory hits
# what an earlier clone compiled. A compile that uses a precompiled header is never cached
# unless ccache may ignore the header's time macros and fresh file times; it still keys the
# object on the precompiled file's contents.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(base ${PROJECT_SOURCE_DIR})
  cmake_path(IS_PREFIX base ${PROJECT_BINARY_DIR} NORMALIZE inside)
  while(NOT inside)
    cmake_path(GET base PARENT_PATH base)
    cmake_path(IS_PREFIX base ${PROJECT_BINARY_DIR} NORMALIZE inside)
  endwhile()
  set(launcher env CCACHE_BASEDIR=${base} CCACHE_NOHASHDIR=1)
  if(PHONE_PCH)
    list(APPEND launcher CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} ${CCACHE_PROGRAM})
endif()

# Few headers on purpose: GCC maps the whole precompiled file into every compile, so a header
# few sources use costs more than it saves. No test uses GoogleMock.
set(phone_pch_std <string> <vector>)
set(phone_pch_gtest <gtest/gtest.h>)
set(phone_pch_qt <QObject> <QString> <QByteArray> <QVariant> <QList> <QMap>)
set(phone_pch_qt_widgets <QWidget> <QLabel> <QKeyEvent>)

# phone_precompile(target KIND): KIND is TEST, QT_TEST or QT_WIDGETS_TEST (phone_add_test and
# ui_add_test call it).
function(phone_precompile target kind)
  if(NOT PHONE_PCH)
    return()
  endif()
  set(headers ${phone_pch_std})
  set(libs)
  if(kind MATCHES "^QT")
    list(APPEND headers ${phone_pch_qt})
    list(APPEND libs Qt5::Core)
  endif()
  if(kind MATCHES "^QT_WIDGETS")
    list(APPEND headers ${phone_pch_qt_widgets})
    list(APPEND libs Qt5::Widgets)
  endif()
  # A test program's flags must match its host's for GCC to take the header: the same debug
  # information, and -fPIC from Qt on both or neither.
  string(TOLOWER phone_pch_${kind} host)
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
    file(WRITE ${source} "// Compiles the shared precompiled header of ${kind} programs.\n")
    add_library(${host} OBJECT ${source})
    phone_test_code(${host})
    target_link_libraries(${host} PRIVATE ${libs} GTest::gtest)
    target_precompile_headers(${host} PRIVATE ${headers} ${phone_pch_gtest})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# Unity batches: the programs' large libraries compile a few sources per compiler run, so the
# heavy headers (Qt, sofia-sip, the standard library) are parsed once per batch instead of once
# per source. CMake's own UNITY_BUILD includes sources by absolute path, which ccache keys on,
# so a fresh clone would miss the cache; these batch files include them by a path relative to
# the batch file instead. A source stays out of the batches (it compiles alone) when it has
# compile settings of its own or is named in SKIP.
option(PHONE_UNITY "Compile the programs' large libraries in batches of sources" ON)
set(PHONE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# phone_unity(target [RENAME name...] [UNDEF macro...] [SKIP source...]): RENAME names the
# file-private identifiers that every source of the library defines for itself (such as
# kLogSource); each source of a batch sees its own spelling of them. UNDEF names the macros that
# every source defines for itself (such as LOG_SRC), undefined before each source. Call it after
# the target has all its sources.
function(phone_unity target)
  cmake_parse_arguments(U "" "" "RENAME;UNDEF;SKIP" ${ARGN})
  if(NOT PHONE_UNITY OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(skip)
  foreach(src ${U_SKIP})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
    list(APPEND skip ${src})
  endforeach()
  set(batched)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$" OR src MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
    if(src IN_LIST skip OR NOT EXISTS ${src})
      continue()
    endif()
    set(own)
    foreach(property GENERATED HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
                     COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${src} DIRECTORY ${dir} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(out ${bin}/${target}_unity)
  set(batch 0)
  set(index 0)
  set(content)
  foreach(src ${batched})
    cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${out} OUTPUT_VARIABLE rel)
    foreach(name ${U_RENAME})
      string(APPEND content "#undef ${name}\n#define ${name} ${name}_${index}\n")
    endforeach()
    foreach(name ${U_UNDEF})
      string(APPEND content "#undef ${name}\n")
    endforeach()
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR full "${index} % ${PHONE_UNITY_BATCH}")
    if(full EQUAL 0 OR index EQUAL count)
      # Written only when it changes, so a new configure recompiles nothing.
      file(CONFIGURE OUTPUT ${out}/batch_${batch}.cpp CONTENT "${content}" @ONLY)
      target_sources(${target} PRIVATE ${out}/batch_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(content)
    endif()
  endforeach()
  # The sources stay in the target, so AUTOMOC still scans them, but compile only in batches.
  set_source_files_properties(${batched} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
