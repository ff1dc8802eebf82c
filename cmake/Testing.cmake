# GoogleTest from Debian, registered with CTest. Test binaries find the built programs and the
# source files through phone_test::buildPath and sourcePath (testing/) rather than the working
# directory.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
