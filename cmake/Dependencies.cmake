# Debian packages the programs link, as imported targets (pkg-config names).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(SOFIA REQUIRED IMPORTED_TARGET sofia-sip-ua)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(BCG729 REQUIRED IMPORTED_TARGET libbcg729)

# The user-interface program and its tests.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Sql Svg Test)
# A cross build's Qt package names the target's own moc, rcc and uic: the build machine runs its
# own of the same Qt version instead.
if(CMAKE_CROSSCOMPILING)
  foreach(tool moc rcc uic)
    find_program(PHONE_QT_${tool} ${tool} PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)
    set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION ${PHONE_QT_${tool}})
  endforeach()
endif()
pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)
