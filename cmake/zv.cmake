# Shared build settings and helpers of the suite.

add_compile_options(-Wall -Wextra)

# The compiler drops a library that nothing before it on the line needs only when it builds without sanitizers:
# said for every build, so that a target that does not link what it calls fails to link in each. Shared
# libraries resolve all they call when they are linked; loadable modules may still call into their host.
add_link_options(LINKER:--as-needed)
# Not in the fuzz build: clang links the sanitizers' runtime into the programs only, so a shared library leaves
# those symbols to the program that loads it.
if(NOT ZV_FUZZ)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()

if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (use the fuzz preset)")
  endif()
  # Undefined behaviour stops the run, so that libFuzzer saves the input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Directory that every built program and library lands in, so that programs find their libraries and
# test programs find the helper programs they start.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")

# A sanitizer that watches every memory access makes each test several times slower: the time limit of every test
# is its own limit times this.
set(ZV_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on the time limit of every test")

# The folders that every test finds named by ZV_ROOT and XDG_STATE_HOME, as a user's would be (testing/user_roots).
set(ZV_USER_ROOTS "${CMAKE_BINARY_DIR}/user-roots")

# zv_test(NAME <name> LABEL <component> [<label>...] SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [SERIAL]
#         [SIPSTACK <gtest filter>] [NEEDS <targets...>] [RESOURCES <script>])
# One GoogleTest program; each of its tests becomes one ctest entry carrying the component label. The tests that
# the SIPSTACK filter names run kamailio or sipp and carry the label "sipstack" too (`ctest -LE sipstack` leaves
# them out). NEEDS names the programs and files the tests start or read, built before them; RESOURCES the resource
# script compiled into the test program as it is into the program under test.
function(zv_test)
  if(NOT ZV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT;SIPSTACK;RESOURCES" "LABEL;SOURCES;LIBS;ENVIRONMENT;NEEDS" ${ARGN})
  list(GET T_LABEL 0 first_label)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ZV_TEST_TIMEOUT_SCALE}")
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zvtesting zvtesting_program_root GTest::gtest GTest::gmock
                        GTest::gtest_main)
  if(T_NEEDS)
    add_dependencies(${T_NAME} ${T_NEEDS})
  endif()
  if(T_RESOURCES)
    zv_program_language(${T_NAME} SCRIPT ${T_RESOURCES})
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Labels, environment and the user-roots fixture cannot pass through the discovery's properties as lists: they
  # are set by a file that ctest reads after the discovered tests.
  set(lists ${T_NAME}_TESTS)
  if(T_SIPSTACK)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SIPSTACK}" TEST_LIST ${T_NAME}_SIPSTACK
                         PROPERTIES ${props})
    if(T_SIPSTACK STREQUAL "*")
      set(lists)
    else()
      gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SIPSTACK}" TEST_LIST ${T_NAME}_TESTS
                           PROPERTIES ${props})
    endif()
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${T_NAME}_TESTS PROPERTIES ${props})
  endif()
  # Every test starts with ZV_ROOT and XDG_STATE_HOME naming the folders a user's would, which none may change.
  set(environment ${T_ENVIRONMENT} "ZV_ROOT=${ZV_USER_ROOTS}/root" "XDG_STATE_HOME=${ZV_USER_ROOTS}/state")
  set(properties "ENVIRONMENT \"${environment}\" FIXTURES_REQUIRED user_roots")
  set(settings_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_settings.cmake")
  file(WRITE "${settings_file}" "")
  foreach(list ${lists})
    file(APPEND "${settings_file}" "if(${list})\n"
         "  set_tests_properties(\${${list}} PROPERTIES LABELS \"${T_LABEL}\" ${properties})\nendif()\n")
  endforeach()
  if(T_SIPSTACK)
    file(APPEND "${settings_file}" "if(${T_NAME}_SIPSTACK)\n"
         "  set_tests_properties(\${${T_NAME}_SIPSTACK} PROPERTIES LABELS \"${T_LABEL};sipstack\" ${properties})\n"
         "endif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${settings_file}")
endfunction()

# zv_fuzz(NAME <name> SOURCES <files...> [LIBS <libs...>]): a libFuzzer target, built by the fuzz preset only.
function(zv_fuzz)
  if(NOT ZV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

# Build steps for language packs, usable by every component folder.
include(${CMAKE_CURRENT_LIST_DIR}/../language/LanguagePacks.cmake)

# zv_file_version(<target> <a.b.c.d>): the module carries its file version as an ELF note (name "Parleon",
# type 1, the version text), which the add-ins read from the file without loading it.
function(zv_file_version target version)
  string(LENGTH "${version}" length)
  math(EXPR descSize "${length} + 1")
  math(EXPR padded "(${descSize} + 3) / 4 * 4")
  set(source "${CMAKE_BINARY_DIR}/file_versions/${target}_file_version.c")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"/* Generated by zv_file_version: the file version of @target@. */
struct zv_version_note { unsigned int nameSize, descSize, type; char name[8]; char desc[@padded@]; };
__attribute__((section(\".note.parleon.version\"), aligned(4), used))
static const struct zv_version_note zv_file_version_note = {8, @descSize@, 1, \"Parleon\", \"@version@\"};
")
  target_sources(${target} PRIVATE "${source}")
endfunction()
