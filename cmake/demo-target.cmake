# SPDX-License-Identifier: GPL-3.0-or-later
# Adds the target "demo", which runs velkarn in a copy of examples/mailbox. The demo
# preset includes this file into the project (CMAKE_PROJECT_INCLUDE); the target is
# defined once the whole project has been read, when velkarn exists.
function(velkarn_add_demo_target)
  if(NOT TARGET velkarn)
    message(WARNING "velkarn is not part of this build; no demo target")
    return()
  endif()
  add_custom_target(demo
    COMMAND ${CMAKE_COMMAND}
            -DVELKARN=$<TARGET_FILE:velkarn>
            -DEXAMPLE=${CMAKE_SOURCE_DIR}/examples/mailbox
            -DMAILBOX=${CMAKE_BINARY_DIR}/demo-mailbox
            -P ${CMAKE_SOURCE_DIR}/cmake/demo.cmake
    DEPENDS velkarn
    USES_TERMINAL
    VERBATIM
    COMMENT "Running velkarn in the example mailbox")
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velkarn_add_demo_target)
