# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: what it installs under /usr and how CPack describes it.
# Included when VELKARN_PACKAGE is on (the "package" preset); cpack writes the .deb.
#
# lintian (even with -I -E -L +pedantic) reports no error and no warning on the package,
# and .ci/run fails on either. What it is left to say, accepted:
#   O: statically-linked-binary [usr/bin/velkarn]
#      An error by default, overridden in packaging/lintian-overrides (installed as
#      usr/share/lintian/overrides/velkarn): the program is linked statically on
#      purpose, because the mailbox starts it for every batch and loading the shared
#      libraries took most of a short run. The dynamic build (-DVELKARN_STATIC=OFF)
#      ships no override and depends on what dpkg-shlibdeps finds.
#   I: spelling-error-in-binary adress address, extention extension
#      Both are in reply texts the server sends exactly as 7PLUS users know them
#      ("mail to adress noted in 7PFrom field", "Renamed it with extention").
#   The dynamic build adds I: hardening-no-bindnow and hardening-no-fortify-functions:
#   it is built with the project's own flags, as the static one is.

find_program(VELKARN_GZIP gzip REQUIRED)

# The changelog's latest entry names the version the package is made of.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog velkarn_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." velkarn_version_pattern ${PROJECT_VERSION})
if(NOT velkarn_changelog_top MATCHES "^velkarn \\(${velkarn_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${velkarn_changelog_top}\": "
                      "give version ${PROJECT_VERSION} an entry on top")
endif()

# Manual pages and the changelog are shipped compressed, without name or time stamp
# in the gzip header, so that the same sources give the same package.
function(velkarn_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${VELKARN_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
velkarn_gzip(${CMAKE_SOURCE_DIR}/doc/velkarn.1 ${CMAKE_BINARY_DIR}/velkarn.1.gz)
velkarn_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(velkarn_package_files ALL
  DEPENDS ${CMAKE_BINARY_DIR}/velkarn.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)

# Modes are set here rather than taken from the source tree and the umask.
set(velkarn_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(velkarn_dir_mode
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(velkarn_doc share/doc/velkarn)

# Stripped as Debian's own packages are, the compiler's .comment notes included.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
  --remove-section=.comment --remove-section=.note
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/velkarn\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${CMAKE_BINARY_DIR}/velkarn.1.gz
        DESTINATION share/man/man1 PERMISSIONS ${velkarn_file_mode})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${velkarn_doc} PERMISSIONS ${velkarn_file_mode})
get_target_property(velkarn_link_options velkarn LINK_OPTIONS)
if("-static" IN_LIST velkarn_link_options)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides RENAME velkarn
          DESTINATION share/lintian/overrides PERMISSIONS ${velkarn_file_mode})
endif()
# The example mailbox as it is in the source tree, ready to be copied and run, and the
# systemd timer and service that run velkarn beside a mailbox.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/mailbox ${CMAKE_SOURCE_DIR}/examples/systemd
        DESTINATION ${velkarn_doc}/examples
        FILE_PERMISSIONS ${velkarn_file_mode}
        DIRECTORY_PERMISSIONS ${velkarn_dir_mode})
# CMake makes the directories above installed files with the umask's mode, and
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS does not change that: set them last.
set(velkarn_dirs . bin share share/doc ${velkarn_doc} ${velkarn_doc}/examples share/man
    share/man/man1)
if("-static" IN_LIST velkarn_link_options)
  list(APPEND velkarn_dirs share/lintian share/lintian/overrides)
endif()
install(CODE "foreach(dir ${velkarn_dirs})
  file(CHMOD \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\"
       DIRECTORY_PERMISSIONS ${velkarn_dir_mode})
endforeach()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Velkarn developers <velkarn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "7PLUS relay and file server for a packet-radio mailbox")
set(CPACK_PACKAGE_DESCRIPTION [=[
Velkarn is a batch step for a packet-radio mailbox (BBS), run between the
mailbox's export and its import. It relays every exported message that
carries a 7PLUS block to the addresses listed in velkarn.cfg, by appending
copies to the mailbox's import file.

Its file server KORMUL stores uploaded 7PLUS parts and decodes complete
sets into the file area, answers missing lines with a 7PLUS error report,
merges correction files, and mails requested files back as 7PLUS parts,
all through messages in the import file.

Commands check the configuration, list uploads still waiting for parts,
and encode or decode 7PLUS files by hand. An example mailbox is in
/usr/share/doc/velkarn/examples.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's toolchain file names the target's Debian architecture (CPack would
# take the build machine's from dpkg).
if(VELKARN_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELKARN_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the program itself: nothing for the static program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
