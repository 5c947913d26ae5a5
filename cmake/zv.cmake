# Shared build settings and helpers of the suite.

add_compile_options(-Wall -Wextra)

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

# zv_test(NAME <name> LABEL <component> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [SERIAL]
#         [SIPSTACK <gtest filter>])
# One GoogleTest program; each of its tests becomes one ctest entry carrying the component label. The tests that
# the SIPSTACK filter names run kamailio or sipp and carry the label "sipstack" too (`ctest -LE sipstack` leaves
# them out).
function(zv_test)
  if(NOT ZV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "NAME;LABEL;TIMEOUT;SIPSTACK" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zvtesting GTest::gtest GTest::gmock GTest::gtest_main)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_SIPSTACK)
    # A label list cannot pass through the discovery's properties: the extra label is set by a file that ctest
    # reads after the discovered tests.
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SIPSTACK}" TEST_LIST ${T_NAME}_SIPSTACK
                         PROPERTIES LABELS ${T_LABEL} ${props})
    if(NOT T_SIPSTACK STREQUAL "*")
      gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SIPSTACK}"
                           PROPERTIES LABELS ${T_LABEL} ${props})
    endif()
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_sipstack.cmake")
    file(WRITE "${labels_file}" "if(${T_NAME}_SIPSTACK)\n"
         "  set_tests_properties(\${${T_NAME}_SIPSTACK} PROPERTIES LABELS \"${T_LABEL};sipstack\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${T_LABEL} ${props})
  endif()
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
