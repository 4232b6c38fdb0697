# Runs systemd-analyze verify on a copy of the gateway's unit whose
# ExecStart= names this build's program (verify wants it to exist).
#   cmake -DUNIT=... -DPROGRAM=... -DWORK=... -P verify_unit.cmake
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("systemd-analyze is not installed: nothing verified")
  return()
endif()
file(READ ${UNIT} text)
string(REGEX REPLACE "ExecStart=/usr/bin/zevrin-gateway" "ExecStart=${PROGRAM}" text "${text}")
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${UNIT} NAME)
file(WRITE ${WORK}/${name} "${text}")
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify ${WORK}/${name}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Every complaint fails the test, also those about a unit that still loads.
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${name}: exit ${result}\n${out}${err}")
endif()
message("systemd-analyze verify ${name}: clean")
