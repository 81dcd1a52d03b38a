# CMake generated Testfile for 
# Source directory: /work/wt/lexer/tests/checks
# Build directory: /work/wt/lexer/build-asan/tests/checks
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[layers]=] "/root/.pyenv/shims/python3" "/work/wt/lexer/tests/checks/check_layers.py" "/work/wt/lexer")
set_tests_properties([=[layers]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/lexer/tests/checks/CMakeLists.txt;4;add_test;/work/wt/lexer/tests/checks/CMakeLists.txt;0;")
add_test([=[format]=] "/root/.pyenv/shims/python3" "/work/wt/lexer/tests/checks/check_format.py" "/work/wt/lexer")
set_tests_properties([=[format]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/lexer/tests/checks/CMakeLists.txt;6;add_test;/work/wt/lexer/tests/checks/CMakeLists.txt;0;")
