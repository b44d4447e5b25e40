# The manual pages, compressed as Debian wants them (the most, without a name
# or time stamp), installed with their programs' component.
#   quelvo_install_man_pages(COMPONENT name PAGES file.1...)
function(quelvo_install_man_pages)
  cmake_parse_arguments(arg "" "COMPONENT" "PAGES" ${ARGN})
  set(compressed "")
  foreach(page IN LISTS arg_PAGES)
    get_filename_component(name ${page} NAME)
    set(output ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${output}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page})
    list(APPEND compressed ${output})
  endforeach()
  add_custom_target(man_pages_${arg_COMPONENT} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${arg_COMPONENT})
endfunction()
