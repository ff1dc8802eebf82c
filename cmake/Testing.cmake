# GoogleTest from Debian, registered with CTest. Test binaries find the built programs and the
# source files through phone_test::buildPath and sourcePath (testing/) rather than the working
# directory.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# phone_test_properties(name timeout out): the ctest properties of the tests of a program. In a
# cross build each test is labelled with its program's name, so the emulated run can leave out
# whole programs (scripts/cross/not-emulated.txt), and its time limit is PHONE_TEST_SLOWDOWN (the
# toolchain file's) times longer. Native builds go without labels: ctest would print a summary
# line per label.
function(phone_test_properties name timeout out)
  if(CMAKE_CROSSCOMPILING)
    math(EXPR timeout "${timeout} * ${PHONE_TEST_SLOWDOWN}")
    set(${out} TIMEOUT ${timeout} LABELS ${name} PARENT_SCOPE)
  else()
    set(${out} TIMEOUT ${timeout} PARENT_SCOPE)
  endif()
endfunction()

# phone_add_test(name SOURCES ... LIBS ... [TIMEOUT s])
function(phone_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  phone_test_code(${name})
  phone_precompile(${name} TEST)
  target_link_libraries(${name} PRIVATE ${T_LIBS} phone_testing GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  phone_test_properties(${name} ${T_TIMEOUT} properties)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()
