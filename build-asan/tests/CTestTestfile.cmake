# CMake generated Testfile for 
# Source directory: /work/wt/lexer/tests
# Build directory: /work/wt/lexer/build-asan/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[tests_Commands]=] "/work/wt/lexer/build-asan/tests/tests_Commands" "--gtest_brief=1")
set_tests_properties([=[tests_Commands]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Commands" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
add_test([=[tests_Design]=] "/work/wt/lexer/build-asan/tests/tests_Design" "--gtest_brief=1")
set_tests_properties([=[tests_Design]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Design" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
add_test([=[tests_Export]=] "/work/wt/lexer/build-asan/tests/tests_Export" "--gtest_brief=1")
set_tests_properties([=[tests_Export]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Export" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
add_test([=[tests_Meshing]=] "/work/wt/lexer/build-asan/tests/tests_Meshing" "--gtest_brief=1")
set_tests_properties([=[tests_Meshing]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Meshing" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
add_test([=[tests_Sketch]=] "/work/wt/lexer/build-asan/tests/tests_Sketch" "--gtest_brief=1")
set_tests_properties([=[tests_Sketch]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Sketch" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
add_test([=[tests_Utilities]=] "/work/wt/lexer/build-asan/tests/tests_Utilities" "--gtest_brief=1")
set_tests_properties([=[tests_Utilities]=] PROPERTIES  ENVIRONMENT "BRENMOOR_SOURCE_DIR=/work/wt/lexer;PYTHONDONTWRITEBYTECODE=1;XDG_CONFIG_HOME=/work/wt/lexer/build-asan/test-config/Utilities" _BACKTRACE_TRIPLES "/work/wt/lexer/tests/CMakeLists.txt;26;add_test;/work/wt/lexer/tests/CMakeLists.txt;0;")
subdirs("Lib3MF")
subdirs("checks")
