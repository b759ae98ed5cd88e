# Shared helpers for the build: GoogleTest from the system's sources, built
# with the project's own flags (so it is 32-bit too), and one call that makes a
# test program out of a folder of test sources.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The per-test work folders: compiled once, linked into every test program.
add_library(wolq_test_workdir OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_workdir.cpp)
target_link_libraries(wolq_test_workdir PUBLIC GTest::gtest)

# wolq_add_gtest(<name> SOURCES <files...> [LIBS <libs...>])
# Builds one test program and registers each of its tests with CTest. Every
# test runs in a fresh folder of its own below testwork/<name> (made by the
# listener in test_workdir.cpp, linked into every test program), so files
# they write never collide at any -j or between two runs at once.
function(wolq_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  # A source that is not there yet is left out (with a warning) rather than
  # failing the configuration of the whole tree.
  set(present)
  foreach(src ${T_SOURCES})
    if(IS_ABSOLUTE ${src})
      set(abs ${src})
    else()
      set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(EXISTS ${abs})
      list(APPEND present ${abs})
    else()
      message(WARNING "${name}: source ${src} is missing; left out")
    endif()
  endforeach()
  if(NOT present)
    # keep the target so later target_* calls still work; it holds no tests
    set(empty ${CMAKE_BINARY_DIR}/wolq_empty_test.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no tests yet\n")
    endif()
    set(present ${empty})
  endif()
  add_executable(${name} ${present})
  target_link_libraries(${name} PRIVATE wolq_test_workdir ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    WOLQ_SHARED_DATA="${CMAKE_SOURCE_DIR}/../shared/data"
    WOLQ_BIN_DIR="${WOLQ_OUT}"
    WOLQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${work})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${work} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# Every test folder that has sources but no CMakeLists of its own becomes one
# test program named after its path (tests/engine/store -> test_engine_store).
function(wolq_glob_test_dir dir libs)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" tname "test_${rel}")
    wolq_add_gtest(${tname} SOURCES ${srcs} LIBS ${libs})
  endif()
endfunction()
