# CMake generated Testfile for 
# Source directory: /work/wt/lexer/tests/Lib3MF
# Build directory: /work/wt/lexer/build-asan/tests/Lib3MF
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[tests_Lib3MF]=] "/work/wt/lexer/build-asan/tests/Lib3MF/tests_Lib3MF" "--gtest_brief=1")
set_tests_properties([=[tests_Lib3MF]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/lexer/tests/Lib3MF/CMakeLists.txt;15;add_test;/work/wt/lexer/tests/Lib3MF/CMakeLists.txt;0;")
