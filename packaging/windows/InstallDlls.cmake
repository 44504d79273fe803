# Installs the DLLs that kelvra.exe and its plug-ins load, as CMake's runtime-dependency reader
# finds them in their import tables (run at install time; packaging/windows/CMakeLists.txt sets
# kelvra_exe, kelvra_plugins, kelvra_dll_dirs, kelvra_links, CMAKE_OBJDUMP and CMAKE_STRIP).
#
# The reader compares and looks up the imported names in lower case, as Windows does. A Linux
# build machine's file system tells case, so the names are looked up in a folder of lower-case
# links to the DLLs, and each DLL found is installed from its real file, under its own name.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${CMAKE_OBJDUMP}")

file(REMOVE_RECURSE "${kelvra_links}")
file(MAKE_DIRECTORY "${kelvra_links}")
foreach(folder IN LISTS kelvra_dll_dirs)
    file(GLOB dlls "${folder}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" lower)
        if(NOT EXISTS "${kelvra_links}/${lower}") # the first folder that has it wins
            file(CREATE_LINK "${dll}" "${kelvra_links}/${lower}" SYMBOLIC)
        endif()
    endforeach()
endforeach()

# Qt's DLLs (qt6*.dll) and MinGW's run-time (lib*.dll) are shipped; every other import is one of
# Windows' own and is left to the system.
file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES "${kelvra_exe}"
     MODULES ${kelvra_plugins}
     DIRECTORIES "${kelvra_links}"
     PRE_INCLUDE_REGEXES "^qt6" "^lib"
     PRE_EXCLUDE_REGEXES ".*"
     RESOLVED_DEPENDENCIES_VAR resolved
     UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "DLLs not found in ${kelvra_dll_dirs}: ${unresolved}")
endif()
foreach(link IN LISTS resolved)
    file(REAL_PATH "${link}" dll)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE SHARED_LIBRARY FILES "${dll}")
endforeach()

# Debian's MinGW run-time DLLs and the Qt build carry their symbols; a packing build (cpack, or
# cmake --install --strip) ships them without, as it does the executable.
if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE shipped "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
    foreach(dll IN LISTS shipped)
        execute_process(COMMAND "${CMAKE_STRIP}" --strip-unneeded "${dll}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
