# What `cmake --install` puts where, and the Windows archive made by cpack.
#
# Elsewhere than Windows, under the prefix: the program in bin, the manual
# page, the shell completions where bash-completion and zsh look for them,
# and the README and the licence in share/doc/quilbex (the Debian package
# takes the same layout). On Windows everything lies in one folder, which
# `cpack` packs as quilbex-VERSION-win64.zip: quilbex.exe, README.md,
# LICENSE.txt and the manual as HTML (rendered by groff, when it is found).
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS quilbex RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  find_program(QUILBEX_GROFF groff)
  if(QUILBEX_GROFF)
    add_custom_command(OUTPUT quilbex.html
      COMMAND ${QUILBEX_GROFF} -man -Thtml ${PROJECT_SOURCE_DIR}/doc/quilbex.1
              > quilbex.html
      DEPENDS doc/quilbex.1
      COMMENT "Rendering the manual page as HTML"
      VERBATIM)
    add_custom_target(manual_html ALL DEPENDS quilbex.html)
    install(FILES ${PROJECT_BINARY_DIR}/quilbex.html DESTINATION .)
  else()
    message(STATUS "groff not found: the archive will have no manual")
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quilbex)
  set(CPACK_PACKAGE_VENDOR "the quilbex authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Converts JPEG files to Encapsulated PostScript without decoding them")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME quilbex-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME quilbex-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

install(TARGETS quilbex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/quilbex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# bash-completion loads completions/NAME from share/bash-completion under
# each folder of XDG_DATA_DIRS (/usr/local/share and /usr/share included).
set(QUILBEX_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Folder of the bash completion, under the prefix")
# zsh's own place is share/zsh/site-functions; Debian's zsh looks in
# /usr/local/share/zsh/site-functions and /usr/share/zsh/vendor-completions,
# so an install into /usr there takes the latter. The prefix is the one of
# the install (cmake --install --prefix may change it), so the folder is
# chosen then, unless QUILBEX_ZSH_COMPLETION_DIR names one.
set(QUILBEX_ZSH_COMPLETION_DIR "" CACHE STRING
    "Folder of the zsh completion, under the prefix (empty: chosen at install time)")
install(FILES completions/quilbex.bash DESTINATION ${QUILBEX_BASH_COMPLETION_DIR}
        RENAME quilbex)
if(QUILBEX_ZSH_COMPLETION_DIR)
  install(FILES completions/_quilbex DESTINATION ${QUILBEX_ZSH_COMPLETION_DIR})
else()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND IS_DIRECTORY /usr/share/zsh/vendor-completions)
      set(quilbex_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
    else()
      set(quilbex_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${quilbex_zsh_dir}\" TYPE FILE
         FILES \"${PROJECT_SOURCE_DIR}/completions/_quilbex\")
  ")
endif()
