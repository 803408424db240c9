# Included from cli/: the manual page is made from `lumadrift --help` of this very build,
# and `make install` (cmake --install) lays out PREFIX. The program finds its module beside
# its own file with symbolic links resolved, so the program itself lives beside the module in
# lib/lumadrift and bin/lumadrift is a relative link to it. Native builds only.
if(WIN32)
  return()
endif()

set(LUMADRIFT_MAN_PAGE ${CMAKE_BINARY_DIR}/lumadrift.1)
add_custom_command(OUTPUT ${LUMADRIFT_MAN_PAGE}
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/help-to-man.sh $<TARGET_FILE:lumadrift_cli> ${LUMADRIFT_MAN_PAGE}
  DEPENDS lumadrift_cli ${CMAKE_SOURCE_DIR}/cmake/help-to-man.sh
  COMMENT "Manual page from lumadrift --help")
add_custom_target(lumadrift_man ALL DEPENDS ${LUMADRIFT_MAN_PAGE})

install(TARGETS lumadrift_cli RUNTIME DESTINATION lib/lumadrift)
install(TARGETS lumadrift LIBRARY DESTINATION lib/lumadrift)
install(CODE [[
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bin}")
  file(REMOVE "${bin}/lumadrift")
  file(CREATE_LINK ../lib/lumadrift/lumadrift "${bin}/lumadrift" SYMBOLIC)
  message(STATUS "Installing: ${bin}/lumadrift -> ../lib/lumadrift/lumadrift")
]])
install(FILES ${LUMADRIFT_MAN_PAGE} DESTINATION share/man/man1)
install(FILES lumadrift.bash-completion DESTINATION share/bash-completion/completions RENAME lumadrift)
