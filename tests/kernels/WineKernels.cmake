# Runs the native kernel check to learn this processor's widest kernel, then
# the Windows one under Wine, which must name the same widest kernel and match
# the golden hashes with each of its kernels.
execute_process(COMMAND ${NATIVE} OUTPUT_VARIABLE native RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "native kernel check failed:\n${native}")
endif()
string(REGEX MATCH "widest kernel: ([a-z0-9]+)" _ "${native}")
set(widest ${CMAKE_MATCH_1})
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{DISPLAY} "")
execute_process(COMMAND ${WINE} ${EXE} --widest ${widest} OUTPUT_VARIABLE windows ERROR_VARIABLE errors
    RESULT_VARIABLE status)
message("${windows}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Windows kernel check failed (status ${status}):\n${windows}${errors}")
endif()
