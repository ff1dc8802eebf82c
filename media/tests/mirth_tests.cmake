# Mirth's tests (included from media/mirth.cmake).
set(mirth_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)

foreach(t audio timer settings message)
  phone_add_test(mirth_${t}_test SOURCES ${mirth_test_dir}/${t}_test.cpp LIBS mirth_core phone_testing_sound)
  target_include_directories(mirth_${t}_test PRIVATE ${mirth_test_dir})
endforeach()

phone_add_test(mirth_bus_test SOURCES ${mirth_test_dir}/bus_test.cpp
               LIBS mirth_core phone_testing_parley PkgConfig::ALSA TIMEOUT 120)
target_include_directories(mirth_bus_test PRIVATE ${mirth_test_dir})
add_dependencies(mirth_bus_test mirth larkspur sim-configd frametool)

# The controller's streams, conference, tones and DTMF; sent frames are caught at MsgSend.
phone_add_test(calls_controller_test SOURCES ${mirth_test_dir}/calls_controller_test.cpp LIBS mirth_core phone_testing_sound)
target_include_directories(calls_controller_test PRIVATE ${mirth_test_dir})
target_link_options(calls_controller_test PRIVATE -Wl,--wrap=MsgSend)

# A call's voice between two Mirth programs, each in its own run root.
phone_add_test(calls_voice_test SOURCES ${mirth_test_dir}/calls_voice_test.cpp
               LIBS mirth_core phone_testing_sound TIMEOUT 180)
target_include_directories(calls_voice_test PRIVATE ${mirth_test_dir})
add_dependencies(calls_voice_test mirth larkspur sim-configd frametool)

# The engine killed while it streams and started again: every later stream start is answered.
phone_add_test(mirth_restart_test SOURCES ${mirth_test_dir}/restart_test.cpp
               LIBS mirth_core phone_testing_sound TIMEOUT 300)
target_include_directories(mirth_restart_test PRIVATE ${mirth_test_dir})
add_dependencies(mirth_restart_test mirth larkspur sim-configd frametool sim-chip)
