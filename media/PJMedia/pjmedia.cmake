# Included from media/mirth.cmake: the stream information query and, when the back-end on the
# media layer is built in (mirth_pjmedia_sources), what it links and its tests.
target_sources(mirth_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Database.cpp)
target_link_libraries(mirth_core PUBLIC phone_cloak)

set(pjmedia_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set(pjmedia_tests streaminfo_test)
if(mirth_pjmedia_sources)
  target_link_libraries(mirth_core PUBLIC mediakit_audio mediakit_rtp)
  list(APPEND pjmedia_tests pjmedia_backend_test pjmedia_device_test pjmedia_stream_test)
endif()
foreach(t ${pjmedia_tests})
  if(EXISTS ${pjmedia_test_dir}/${t}.cpp)
    phone_add_test(${t} SOURCES ${pjmedia_test_dir}/${t}.cpp LIBS mirth_core PkgConfig::ALSA TIMEOUT 120)
    target_include_directories(${t} PRIVATE ${pjmedia_test_dir} ${SERVICE_SKELETON_DIR}/tests/support)
  endif()
endforeach()
