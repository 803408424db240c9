# Included from cli/: the manual page is made from `lumadrift --help` of this very build,
# and `make install` (cmake --install) lays out PREFIX. The program finds its module beside
# its own file with symbolic links resolved, so the program itself lives beside the module in
# lib/lumadrift and bin/lumadrift is a relative link to it.
#
# Windows: the folder a user unpacks, lumadrift.exe beside the module of its bitness (where it
# looks for it), the help page and a short readme; `cmake --install` lays it out in PREFIX,
# and every build makes it as package/lumadrift-<version>-win<bits>.zip (programs stripped).
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(LUMADRIFT_BITS 64)
  else()
    set(LUMADRIFT_BITS 32)
  endif()
  set(LUMADRIFT_PRODUCT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(readme ${CMAKE_BINARY_DIR}/README.txt)
  configure_file(${CMAKE_SOURCE_DIR}/cli/README-windows.txt.in ${readme} @ONLY NEWLINE_STYLE CRLF)
  set(help ${CMAKE_BINARY_DIR}/lumadrifthelp.html)
  install(TARGETS lumadrift_cli RUNTIME DESTINATION .)
  install(TARGETS lumadrift LIBRARY DESTINATION .)
  install(FILES ${help} ${readme} DESTINATION .)

  set(name lumadrift-${LUMADRIFT_PRODUCT_VERSION}-win${LUMADRIFT_BITS})
  set(stage ${CMAKE_BINARY_DIR}/package/${name})
  set(zip ${CMAKE_BINARY_DIR}/package/${name}.zip)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lumadrift_cli> $<TARGET_FILE:lumadrift> ${help} ${readme} ${stage}
    COMMAND ${CMAKE_STRIP} ${stage}/$<TARGET_FILE_NAME:lumadrift_cli> ${stage}/$<TARGET_FILE_NAME:lumadrift>
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
    DEPENDS lumadrift_cli lumadrift ${help} ${readme}
    COMMENT "Packing ${name}.zip")
  add_custom_target(lumadrift_package ALL DEPENDS ${zip})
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
