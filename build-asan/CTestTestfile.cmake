# CMake generated Testfile for 
# Source directory: /work/wt/lexer
# Build directory: /work/wt/lexer/build-asan
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("core")
subdirs("cli")
subdirs("tests")
subdirs("bench")
