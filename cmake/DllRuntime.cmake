# hollin_dll_runtime(TARGET): a DLL of ours (Windows) takes the C++ runtime's thread primitives from
# platform/windows/DllRuntime.cpp instead of winpthreads, and that file's entry point, which gives them back
# when the DLL unloads. Statically linked winpthreads keeps a TLS index, two handles and memory for every load.
function(hollin_dll_runtime target)
    if(NOT WIN32)
        return()
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:hollin_dll_runtime>)
    # The entry point by its symbol: 32-bit stdcall names carry an underscore and the size of the arguments.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_link_options(${target} PRIVATE -Wl,-e,_DllRuntimeEntry@12)
    else()
        target_link_options(${target} PRIVATE -Wl,-e,DllRuntimeEntry)
    endif()
endfunction()
