# Writes one C++ source that holds the graphics-processor kernel library as
# a single text: the .cl files of SOURCES (a ;-separated list) joined in
# their order, so the program carries its kernels and compiles them at
# warm-up. Run as: cmake -DOUTPUT=<file.cpp> -DSOURCES=<a.cl;b.cl> -P <this>
set(text "")
foreach(source IN LISTS SOURCES)
  file(READ ${source} content)
  get_filename_component(name ${source} NAME)
  string(APPEND text "// ---- ${name}\n${content}\n")
endforeach()
string(FIND "${text}" ")brenmoor_cl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "a kernel source contains the literal's closing delimiter")
endif()
set(generated "// Generated from the kernel sources at build time; do not edit.\n")
string(APPEND generated "#include \"Design/Meshing/GpuKernelLibrary.hpp\"\n\n")
string(APPEND generated "namespace brenmoor {\n\nstd::string_view GpuKernelLibrary::source() {\n")
string(APPEND generated "    static constexpr char text[] = R\"brenmoor_cl(${text})brenmoor_cl\";\n")
string(APPEND generated "    return {text, sizeof(text) - 1};\n}\n\n}  // namespace brenmoor\n")
file(WRITE ${OUTPUT} "${generated}")
