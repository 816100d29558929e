# orvik_module(NAME [STATIC|SHARED|DELIVERED] [DEPS lib...] [TEST_DEPS lib...])
#
# One module folder is one target. Its sources are the .cpp files of the folder (and of its detail/
# subfolder); a folder without sources yet is an interface target so that others can already link
# it. Tests are the .cpp files under tests/, one executable per module, registered with ctest.
function(orvik_module name)
  cmake_parse_arguments(M "STATIC;SHARED;DELIVERED" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  if(srcs AND M_DELIVERED)
    orvik_delivered_library(${name} "${srcs}" "${M_DEPS}")
  elseif(srcs)
    if(M_SHARED)
      add_library(${name} SHARED ${srcs})
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  orvik_module_tests(${name} ${M_TEST_DEPS})
  orvik_module_fuzzers(${name} ${M_TEST_DEPS})
endfunction()

# A delivered shared library (DELIVERED: pellock, vistrel, snaptor, chorvel) exports its interface and
# nothing else. Its code is compiled once with
# hidden visibility; the library's one export macro (<NAME>_API in <name>_export.h) marks what the
# program and the other libraries call. The same objects make two targets:
# - <name>: the delivered shared library. A test compares what it exports (nm -D --defined-only)
#   with the list kept beside it, <name>.exports, so that every export is a decision.
# - <name>_testing: a static library of the same code and the folder's testing/*.cpp (the hooks the
#   tests, the tools and the benchmarks use, which the program never calls), so that they reach the
#   internals and the hooks without the delivered library carrying either.
function(orvik_delivered_library name srcs deps)
  add_library(${name}_objects OBJECT ${srcs})
  set_target_properties(${name}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}_objects PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_objects PUBLIC ${deps})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${deps})

  file(GLOB hooks CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
  add_library(${name}_testing STATIC $<TARGET_OBJECTS:${name}_objects> ${hooks})
  target_include_directories(${name}_testing PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_testing PUBLIC ${deps})

  if(NOT ORVIK_FUZZ)
    add_test(NAME ${name}.ExportedSymbols
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${name}>
                     ${CMAKE_CURRENT_SOURCE_DIR}/${name}.exports)
  endif()
endfunction()

# What a module's tests and fuzzers link: a delivered library's testing library, else the module.
function(orvik_tested_library name out)
  if(TARGET ${name}_testing)
    set(${out} ${name}_testing PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# Fuzz targets: fuzz/<target>.cpp, each defining LLVMFuzzerTestOneInput, built only in the clang
# fuzzing build (ORVIK_FUZZ) as fuzz_<target>, and collected under the target fuzz_all.
function(orvik_module_fuzzers name)
  if(NOT ORVIK_FUZZ)
    return()
  endif()
  orvik_tested_library(${name} tested)
  file(GLOB fsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(src ${fsrcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(fuzz_${stem} ${src})
    target_link_libraries(fuzz_${stem} PRIVATE ${tested} ${ARGN})
    target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_all fuzz_${stem})
  endforeach()
endfunction()

# The module's tests: tests/*.cpp into one executable <name>_tests, discovered by ctest at test time.
function(orvik_module_tests name)
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tsrcs)
    return()
  endif()
  orvik_tested_library(${name} tested)
  add_executable(${name}_tests ${tsrcs})
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${tested} ${ARGN} GTest::gtest_main GTest::gmock)
  # The tests of a delivered library include its export check, which reads the delivered library:
  # building the tests (as the thread-checking pass does, target by target) builds it too.
  if(TARGET ${name}_objects)
    add_dependencies(${name}_tests ${name})
  endif()
  # Every assertion macro expands inline into its test body (a result, a message stream and the
  # clean-ups of its temporaries), so test bodies are most of a test file's code, and optimising
  # them fully took most of the build. The code under test keeps the build's optimisation; the test
  # drivers get the debugging one, which still inlines small helpers.
  target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
  target_compile_definitions(${name}_tests PRIVATE
      ORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVIK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(ORVIK_SANITIZE OR ORVIK_FUZZ)
    target_sources(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
  # The limit only guards against a hung test. Instrumented builds run the sample-wide tests several
  # times slower, and a loaded machine slower still, so they get a wider guard.
  set(limit 300)
  if(ORVIK_SANITIZE OR ORVIK_FUZZ OR ORVIK_TSAN)
    set(limit 900)
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests PROPERTIES TIMEOUT ${limit})
endfunction()
