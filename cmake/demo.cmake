# SPDX-License-Identifier: GPL-3.0-or-later
# Runs velkarn once in a fresh copy of the example mailbox and shows what happened.
#   cmake -DVELKARN=<program> -DEXAMPLE=<examples/mailbox> -DMAILBOX=<copy> -P demo.cmake
foreach(variable VELKARN EXAMPLE MAILBOX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "demo.cmake needs -D${variable}=...")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/cp437-display.cmake")

file(REMOVE_RECURSE "${MAILBOX}")
file(MAKE_DIRECTORY "${MAILBOX}")
file(COPY "${EXAMPLE}/" DESTINATION "${MAILBOX}")
file(MAKE_DIRECTORY "${MAILBOX}/FILES" "${MAILBOX}/WORK")
file(GLOB files_before RELATIVE "${MAILBOX}/FILES" "${MAILBOX}/FILES/*")

message("Mailbox: ${MAILBOX}")
file(STRINGS "${MAILBOX}/EXPORT.TXT" exported REGEX "^[Ss][PpBb] ")
list(LENGTH exported message_count)
message("The export file holds ${message_count} messages:")
foreach(line IN LISTS exported)
  message("  ${line}")
endforeach()

# An empty velkarn.log turns the run log on.
file(TOUCH "${MAILBOX}/velkarn.log")

execute_process(COMMAND "${VELKARN}"
                WORKING_DIRECTORY "${MAILBOX}"
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
message("\nvelkarn ended with exit status ${status}")
if(NOT output STREQUAL "")
  message("and printed: ${output}")
endif()
if(NOT errors STREQUAL "")
  message("and reported on standard error: ${errors}")
endif()
if(EXISTS "${MAILBOX}/EXPORT.TXT")
  message("The export file is still there.")
else()
  message("The export file has been deleted.")
endif()

if(EXISTS "${MAILBOX}/IMPORT.TXT")
  # Its 7PLUS lines are in code page 437; shown in UTF-8, the file stays as it is.
  cp437_display("${MAILBOX}/IMPORT.TXT" imported)
  message("\nThe import file IMPORT.TXT now reads (code page 437 shown in UTF-8):\n${imported}")
else()
  message("\nThere is no import file.")
endif()

file(READ "${MAILBOX}/velkarn.log" logged)
message("The run log velkarn.log now reads:\n${logged}")

file(GLOB files_after RELATIVE "${MAILBOX}/FILES" "${MAILBOX}/FILES/*")
list(REMOVE_ITEM files_after ${files_before})
if(files_after)
  message("Files the server decoded into FILES:")
  foreach(name IN LISTS files_after)
    file(SIZE "${MAILBOX}/FILES/${name}" size)
    file(STRINGS "${MAILBOX}/FILES/${name}" first_lines LIMIT_COUNT 3)
    message("  ${name} (${size} bytes), beginning:")
    foreach(line IN LISTS first_lines)
      message("    ${line}")
    endforeach()
  endforeach()
else()
  message("The server decoded no file.")
endif()

file(GLOB waiting RELATIVE "${MAILBOX}/WORK" "${MAILBOX}/WORK/*")
list(REMOVE_ITEM waiting ".keep")
if(waiting)
  message("Parts waiting in WORK for the rest of their set: ${waiting}")
endif()
