# Installs one of our shared libraries as Debian and CMake users expect it:
# the library itself (component COMPONENT), and for building against it
# (component COMPONENT + "dev") its header, the link name, a CMake package
# and a pkg-config file.
#   quelvo_install_library(target COMPONENT name HEADER file DESCRIPTION text
#                          [REQUIRES package...])
include(CMakePackageConfigHelpers)

function(quelvo_install_library target)
  cmake_parse_arguments(arg "" "COMPONENT;HEADER;DESCRIPTION" "REQUIRES" ${ARGN})
  set_target_properties(${target} PROPERTIES PUBLIC_HEADER ${arg_HEADER})
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT ${arg_COMPONENT} NAMELINK_COMPONENT ${arg_COMPONENT}dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_COMPONENT}dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${arg_COMPONENT}dev)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION ${package_dir}
    COMPONENT ${arg_COMPONENT}dev)

  set(QUELVO_PACKAGE ${target})
  set(QUELVO_FIND_DEPENDENCIES "")
  foreach(required IN LISTS arg_REQUIRES)
    string(APPEND QUELVO_FIND_DEPENDENCIES "find_dependency(${required})\n")
  endforeach()
  configure_package_config_file(${QUELVO_PACKAGING_DIR}/PackageConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
    DESTINATION ${package_dir} COMPONENT ${arg_COMPONENT}dev)

  # The install prefix itself, so that pkg-config prints plain paths (a moved
  # tree is pkg-config's --define-prefix's business).
  set(QUELVO_DESCRIPTION ${arg_DESCRIPTION})
  list(JOIN arg_REQUIRES " " QUELVO_REQUIRES)
  configure_file(${QUELVO_PACKAGING_DIR}/Library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
    @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${arg_COMPONENT}dev)
endfunction()
