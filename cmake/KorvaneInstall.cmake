# Install rules of the modules and the host stand-in, in two layouts:
# - `cmake --install`: the modules in KORVANE_PYTHON_INSTALL_DIR under the prefix (the prefix itself
#   by default), the stand-in with them unless KORVANE_INSTALL_STANDIN is off;
# - the Debian packages (`cpack -G DEB`, cmake/KorvanePackaging.cmake): Debian's module path under
#   /usr, in components of their own that a plain install leaves out.
# Each module's type stubs go beside it as a stub-only package <Name>-stubs, where type checkers
# look for the stubs of a top-level module.

option(KORVANE_INSTALL_STANDIN "Install the korvane host stand-in with the plug-ins" ON)
set(KORVANE_PYTHON_INSTALL_DIR "." CACHE STRING
    "Directory of the Python modules, relative to the install prefix or absolute")
# Debian's directory of modules for every python3 version, under the packages' prefix /usr.
set(KORVANE_DEBIAN_PYTHON_DIR lib/python3/dist-packages)

# korvane_install_module(<Name>): the extension module and its stubs (stubs/<Name>.pyi).
function(korvane_install_module name)
  set(stub ${PROJECT_SOURCE_DIR}/stubs/${name}.pyi)
  install(TARGETS ${name} LIBRARY DESTINATION ${KORVANE_PYTHON_INSTALL_DIR} COMPONENT modules)
  install(FILES ${stub} DESTINATION ${KORVANE_PYTHON_INSTALL_DIR}/${name}-stubs
          RENAME __init__.pyi COMPONENT modules)
  install(TARGETS ${name} LIBRARY DESTINATION ${KORVANE_DEBIAN_PYTHON_DIR}
          COMPONENT deb_plugins EXCLUDE_FROM_ALL)
  install(FILES ${stub} DESTINATION ${KORVANE_DEBIAN_PYTHON_DIR}/${name}-stubs
          RENAME __init__.pyi COMPONENT deb_plugins EXCLUDE_FROM_ALL)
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
