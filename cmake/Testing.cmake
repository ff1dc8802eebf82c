# GoogleTest from Debian, registered with CTest. Test binaries find the built programs
# through PHONE_BUILD_DIR (set here) rather than the working directory.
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
  target_compile_definitions(${name} PRIVATE
    PHONE_BUILD_DIR="${PROJECT_BINARY_DIR}"
    PHONE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
