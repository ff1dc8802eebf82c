# ui_add_test(name SOURCES ... LIBS ... [WIDGETS] [XVFB] [TIMEOUT s]): a UI test binary
# with its own Qt main, run (discovery and cases) through ui-launch.sh: a private IPC
# namespace, offscreen Qt, and with XVFB an Xvfb display. Screenshots go to
# build/test-artifacts/ui (or $PHONE_ARTIFACT_DIR/ui).
set(UI_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ui-launch.sh)

function(ui_add_test name)
  cmake_parse_arguments(T "WIDGETS;XVFB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ui_test_main.cpp)
  phone_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} phone_testing GTest::gtest GTest::gmock Threads::Threads)
  if(T_WIDGETS)
    target_compile_definitions(${name} PRIVATE UI_TEST_WIDGETS)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
