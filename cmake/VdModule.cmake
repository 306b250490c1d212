# vd_module(NAME <path-like name> SRCS <files> DEPS PUBLIC ... PRIVATE ...)
#
# Makes the static library vd_<name> (slashes turned into underscores) with the
# alias vd::<name> (slashes turned into ::), so the build graph is the module graph.
# A module without sources is an INTERFACE library.
function(vd_module)
  cmake_parse_arguments(M "" "NAME" "SRCS;DEPS" ${ARGN})
  string(REPLACE "/" "_" target "vd_${M_NAME}")
  string(REPLACE "/" "::" alias "vd::${M_NAME}")
  if(M_SRCS)
    add_library(${target} STATIC ${M_SRCS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    string(REPLACE "PUBLIC" "INTERFACE" deps "${M_DEPS}")
    string(REPLACE "PRIVATE" "INTERFACE" deps "${deps}")
    target_link_libraries(${target} ${deps})
  endif()
  add_library(${alias} ALIAS ${target})
endfunction()

# vd_test(NAME <binary> SRCS <files> DEPS <libs> [RUNS <executables>] [LABELS <labels>]
#         [NO_TSAN <test names>])
#
# One GoogleTest binary per module, registered with CTest test by test. RUNS names the
# programs the test starts (built before it); LABELS marks its tests (e.g. blackbox).
# NO_TSAN names tests (Suite.Name) that cannot work under ThreadSanitizer: they get the
# label no-tsan as well, which the test script leaves out of the ThreadSanitizer build.
# Tests see VD_SOURCE_DIR and VD_BINARY_DIR (where bin/ holds the programs), and the
# build's VD_TEST_ENVIRONMENT_MODIFICATION (the sanitizer's options).
function(vd_test)
  cmake_parse_arguments(T "" "NAME" "SRCS;DEPS;RUNS;LABELS;NO_TSAN" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SRCS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VD_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_RUNS)
    add_dependencies(${T_NAME} ${T_RUNS})
  endif()
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(VD_TEST_ENVIRONMENT_MODIFICATION)
    list(APPEND properties ENVIRONMENT_MODIFICATION "${VD_TEST_ENVIRONMENT_MODIFICATION}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  if(T_NO_TSAN)
    # The tests are known only once discovered, so their labels are set by a file that
    # ctest reads after the discovered list (a stale name makes ctest fail loudly).
    set(labels ${T_LABELS} no-tsan)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_no_tsan.cmake)
    file(WRITE ${file} "set_tests_properties(${T_NO_TSAN} PROPERTIES LABELS \"${labels}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# vd_fuzz(NAME <binary> SRCS <files> DEPS <libs>): a libFuzzer target, built only with VD_FUZZ.
function(vd_fuzz)
  cmake_parse_arguments(F "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT VD_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SRCS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
