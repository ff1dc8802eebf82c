# Mirth, the media engine: library mirth_core (tests link it) and the program mirth.
add_library(mirth_core STATIC
  Audio.cpp
  AudioStreams.cpp
  BaseLevel.cpp
  ChipOnlyLevel.cpp
  Mirth.cpp
  MirthConfig.cpp
  MirthLogger.cpp
  MirthMessage.cpp
  NAU8824/NAU8824.cpp
  RingtonePath.cpp
  Timer.cpp
  ToneTable.cpp)
service_add_skeleton(mirth_core NAMESPACE Mirth PARAMS MirthParams.h)
target_include_directories(mirth_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The back-end on the media layer, once its sources exist, replaces the chip-only one.
# MIRTH_WITH_PJMEDIA=OFF builds the chip-only back-end regardless.
option(MIRTH_WITH_PJMEDIA "Build Mirth's back-end on the media layer when its sources exist" ON)
if(MIRTH_WITH_PJMEDIA AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/PJMedia/PJMedia.cpp)
  file(GLOB mirth_pjmedia_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/PJMedia/*.cpp)
  target_sources(mirth_core PRIVATE ${mirth_pjmedia_sources})
  target_compile_definitions(mirth_core PRIVATE MIRTH_HAVE_PJMEDIA)
  target_link_libraries(mirth_core PUBLIC mediakit_audio mediakit_rtp)
endif()

add_executable(mirth main.cpp)
target_link_libraries(mirth PRIVATE mirth_core)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/mirth_tests.cmake)
  include(tests/mirth_tests.cmake)
endif()

# ---- Back-end on the media layer and the stream information query (see PJMedia/pjmedia.cmake)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/PJMedia/pjmedia.cmake)
  include(PJMedia/pjmedia.cmake)
endif()
