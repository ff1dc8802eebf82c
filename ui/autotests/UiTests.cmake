# ui_add_test(name SOURCES ... LIBS ... [WIDGETS] [XVFB] [TIMEOUT s]): a UI test binary
# with its own Qt main, run (discovery and cases) through ui-launch.sh: a private IPC
# namespace, offscreen Qt, and with XVFB an Xvfb display. Screenshots go to
# build/test-artifacts/ui (or $PHONE_ARTIFACT_DIR/ui).
set(UI_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ui-launch.sh)

# The main is compiled once per kind (widgets or not) and linked into every test of that kind.
function(ui_test_main kind)
  if(TARGET ui_test_main_${kind})
    return()
  endif()
  add_library(ui_test_main_${kind} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ui_test_main.cpp)
  phone_test_code(ui_test_main_${kind})
  target_link_libraries(ui_test_main_${kind} PRIVATE phone_testing GTest::gtest)
  if(kind STREQUAL widgets)
    target_compile_definitions(ui_test_main_${kind} PRIVATE UI_TEST_WIDGETS)
    target_link_libraries(ui_test_main_${kind} PRIVATE Qt5::Widgets)
    phone_precompile(ui_test_main_${kind} QT_WIDGETS_TEST)
  else()
    target_link_libraries(ui_test_main_${kind} PRIVATE Qt5::Core)
    phone_precompile(ui_test_main_${kind} QT_TEST)
  endif()
endfunction()

# The run root every test lays out (sim/db/layout.sh, then sim/ui/layout.sh), laid out once here:
# a test copies it (ui_test::layOutRunRoot) instead of running the scripts' few dozen processes.
set(UI_LAID_OUT_ROOT ${CMAKE_CURRENT_BINARY_DIR}/laid-out-root)
file(GLOB_RECURSE ui_layout_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/data/* ${CMAKE_SOURCE_DIR}/sim/ui/*
     ${CMAKE_SOURCE_DIR}/sim/db/*.sql ${CMAKE_SOURCE_DIR}/sim/db/*.sh)
add_custom_command(
  OUTPUT ${UI_LAID_OUT_ROOT}.stamp
  COMMAND rm -rf ${UI_LAID_OUT_ROOT} ${UI_LAID_OUT_ROOT}.new
  COMMAND sh ${CMAKE_SOURCE_DIR}/sim/db/layout.sh ${UI_LAID_OUT_ROOT}.new
  COMMAND sh ${CMAKE_SOURCE_DIR}/sim/ui/layout.sh ${UI_LAID_OUT_ROOT}.new
  COMMAND mv ${UI_LAID_OUT_ROOT}.new ${UI_LAID_OUT_ROOT}
  COMMAND touch ${UI_LAID_OUT_ROOT}.stamp
  DEPENDS ${ui_layout_inputs}
  COMMENT "Laying out the UI tests' run root"
  VERBATIM)
add_custom_target(ui_laid_out_root DEPENDS ${UI_LAID_OUT_ROOT}.stamp)

function(ui_add_test name)
  cmake_parse_arguments(T "WIDGETS;XVFB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_WIDGETS)
    set(kind widgets)
  else()
    set(kind core)
  endif()
  ui_test_main(${kind})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:ui_test_main_${kind}>)
  phone_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} phone_testing GTest::gtest GTest::gmock Threads::Threads)
  add_dependencies(${name} ui_laid_out_root)
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt5::Widgets)
    phone_precompile(${name} QT_WIDGETS_TEST)
  else()
    target_link_libraries(${name} PRIVATE Qt5::Core)
    phone_precompile(${name} QT_TEST)
  endif()
  set(launcher ${UI_TEST_LAUNCHER})
  if(T_XVFB)
    list(APPEND launcher --xvfb)
  endif()
  # A cross build's test runs inside the launcher through the build's emulator.
  list(APPEND launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # moc only for a test that declares its own QObject classes: AUTOMOC costs every target a
  # scan and a compile even when there is nothing to generate. The sources are read when
  # cmake runs, so a test that gains its first Q_OBJECT needs a new configure.
  foreach(src ${T_SOURCES})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(REPLACE_EXTENSION src LAST_ONLY .h OUTPUT_VARIABLE header)
    foreach(file ${src} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} qt_macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(qt_macros)
          set_target_properties(${name} PROPERTIES AUTOMOC ON)
        endif()
      endif()
    endforeach()
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  phone_test_properties(${name} ${T_TIMEOUT} properties)
  # Under the emulator the program's start and paints take several times longer: the waits of
  # testing/Deadline.h grow as the time limit does.
  if(CMAKE_CROSSCOMPILING)
    list(APPEND properties ENVIRONMENT PHONE_TEST_SLOWDOWN=${PHONE_TEST_SLOWDOWN})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()
