# The Windows program under wine against the Linux one (its build folder in
# ZELK_LINUX_BUILD, which make test-windows sets): the same archives and
# output, exchanged archives, and Ctrl-C.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()
set(ZELK_LINUX_BUILD "" CACHE PATH "A Linux build folder of zelk, for the Windows cross-checks")
zelk_test(windows.same_as_linux TIMEOUT 600
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_windows.sh ${ZELK_LINUX_BUILD}/zelk
          $<TARGET_FILE:zelk>)
