# What keeps a clean build short on a small machine: ccache and lld when they are installed
# (neither is needed). bench/ci/cost.sh measures the result.

# ccache rewrites paths under the common root of the source and build trees to relative ones
# and leaves the working directory out of the hash, so a fresh clone in another directory hits
# what an earlier clone compiled.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(base ${PROJECT_SOURCE_DIR})
  cmake_path(IS_PREFIX base ${PROJECT_BINARY_DIR} NORMALIZE inside)
  while(NOT inside)
    cmake_path(GET base PARENT_PATH base)
    cmake_path(IS_PREFIX base ${PROJECT_BINARY_DIR} NORMALIZE inside)
  endwhile()
  set(launcher env CCACHE_BASEDIR=${base} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld links the many test programs several times faster than the default linker.
option(PHONE_USE_LLD "Link with lld when it is installed" ON)
if(PHONE_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld PHONE_HAVE_LLD)
  if(PHONE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
