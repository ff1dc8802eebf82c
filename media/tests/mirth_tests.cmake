# Mirth's tests (included from media/mirth.cmake).
set(mirth_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)

foreach(t audio timer settings message)
  phone_add_test(mirth_${t}_test SOURCES ${mirth_test_dir}/${t}_test.cpp LIBS mirth_core)
  target_include_directories(mirth_${t}_test PRIVATE ${mirth_test_dir} ${SERVICE_SKELETON_DIR}/tests/support)
endforeach()

phone_add_test(mirth_bus_test SOURCES ${mirth_test_dir}/bus_test.cpp LIBS mirth_core PkgConfig::ALSA TIMEOUT 120)
target_include_directories(mirth_bus_test PRIVATE ${mirth_test_dir} ${SERVICE_SKELETON_DIR}/tests/support)
add_dependencies(mirth_bus_test mirth larkspur sim-configd frametool)
