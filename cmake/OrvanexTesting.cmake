# orvanex_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [TIMEOUT seconds] [ENV VAR=value...])
# One GoogleTest executable, each test case registered with CTest. Every test
# runs on Qt's offscreen platform, so a test that touches Qt never needs X,
# and with HOME and the XDG folders in a temporary directory of its process
# (tests/state_home.cpp).
function(orvanex_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Every test program keeps the program's state in a directory of its own.
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/state_home.cpp)
  # The test doubles (tests/support) are at hand in every test.
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvanex_test_support GTest::gmock GTest::gtest
    GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # ENVIRONMENT is a list, which the discovery script cannot pass on whole;
  # it is set by a script that ctest reads after the discovered tests.
  set(T_ENVIRONMENT QT_QPA_PLATFORM=offscreen ORVANEX_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${T_ENV})
  set(T_ENV_FILE "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${T_ENV_FILE}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${T_ENVIRONMENT}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${T_ENV_FILE}")
endfunction()
