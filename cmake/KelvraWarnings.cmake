# The warnings of every build of the project, the native, the sanitizer and the MinGW ones alike.
add_compile_options(-Wall -Wextra)
# GCC 12 warns of overlapping copies (-Wrestrict) inside std::string when a literal and a string
# are joined ("[" + text) and inlined at -O2 and above: a false warning of that version, gone in
# GCC 13. The code stays as one would write it, and this version alone does without the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()
