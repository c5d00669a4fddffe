# qvx_add_subdirectories(dir... [DATA name...]): adds each named folder, or with
# GLOB every folder below the current one, and stops the configure when a folder
# that should build has no CMakeLists.txt, so that losing one is never silent.
# Folders listed after DATA hold files only (fixtures, scripts) and are skipped.
function(qvx_add_subdirectories)
    cmake_parse_arguments(arg "GLOB" "" "DATA" ${ARGN})
    set(dirs ${arg_UNPARSED_ARGUMENTS})
    if(arg_GLOB)
        file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
             ${CMAKE_CURRENT_SOURCE_DIR}/*)
        foreach(entry ${entries})
            if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry})
                list(APPEND dirs ${entry})
            endif()
        endforeach()
    endif()
    foreach(dir ${dirs})
        if(dir IN_LIST arg_DATA)
            continue()
        endif()
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
        endif()
        add_subdirectory(${dir})
    endforeach()
endfunction()
