# Install rules of the modules and the host stand-in, in two layouts:
# - `cmake --install`: the modules in KORVANE_PYTHON_INSTALL_DIR under the prefix (the prefix itself
#   by default), the stand-in with them unless KORVANE_INSTALL_STANDIN is off;
# - the Debian packages (`cpack -G DEB`, cmake/KorvanePackaging.cmake): Debian's module path under
#   /usr, in components of their own that a plain install leaves out.
# Each module's type stubs go beside it as a stub-only package <Name>-stubs, where type checkers
# look for the stubs of a top-level module or package.

option(KORVANE_INSTALL_STANDIN "Install the korvane host stand-in with the plug-ins" ON)
set(KORVANE_PYTHON_INSTALL_DIR "." CACHE STRING
    "Directory of the Python modules, relative to the install prefix or absolute")
# Debian's directory of modules for every python3 version, under the packages' prefix /usr.
set(KORVANE_DEBIAN_PYTHON_DIR lib/python3/dist-packages)

# korvane_install_module(<Name> STUBS <stubs>... [PACKAGE <Package> INIT <__init__.py>])
# The extension module and its stubs, in both layouts. With PACKAGE, the package <Package>: the
# module and the __init__.py in <Package>/, the stubs (__init__.pyi and <Name>.pyi) in
# <Package>-stubs/.
function(korvane_install_module name)
  cmake_parse_arguments(ARG "" "PACKAGE;INIT" "STUBS" ${ARGN})
  foreach(component modules deb_plugins)
    if(component STREQUAL modules)
      set(root ${KORVANE_PYTHON_INSTALL_DIR})
      set(by_default "")
    else()
      set(root ${KORVANE_DEBIAN_PYTHON_DIR})
      set(by_default EXCLUDE_FROM_ALL)
    endif()
    if(ARG_PACKAGE)
      install(TARGETS ${name} LIBRARY DESTINATION ${root}/${ARG_PACKAGE} COMPONENT ${component}
              ${by_default})
      install(FILES ${ARG_INIT} DESTINATION ${root}/${ARG_PACKAGE} COMPONENT ${component}
              ${by_default})
      install(FILES ${ARG_STUBS} DESTINATION ${root}/${ARG_PACKAGE}-stubs COMPONENT ${component}
              ${by_default})
    else()
      install(TARGETS ${name} LIBRARY DESTINATION ${root} COMPONENT ${component} ${by_default})
      install(FILES ${ARG_STUBS} DESTINATION ${root}/${name}-stubs RENAME __init__.pyi
              COMPONENT ${component} ${by_default})
    endif()
  endforeach()
endfunction()

# korvane_install_standin(<directory of the korvane package>): the host stand-in, with the
# gallery's description and media.
function(korvane_install_standin package)
  if(KORVANE_INSTALL_STANDIN)
    install(DIRECTORY ${package} DESTINATION ${KORVANE_PYTHON_INSTALL_DIR} COMPONENT standin
            PATTERN __pycache__ EXCLUDE)
  endif()
  install(DIRECTORY ${package} DESTINATION ${KORVANE_DEBIAN_PYTHON_DIR} COMPONENT deb_standin
          EXCLUDE_FROM_ALL PATTERN __pycache__ EXCLUDE)
endfunction()
