# CMake generated Testfile for 
# Source directory: /work/wt/lexer/bench
# Build directory: /work/wt/lexer/build-asan/bench
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
