# Debian packages, one a component: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (GNUInstallDirs then picks the multiarch libdir).
#   libveskdba0     Runtime      the shared libraries
#   libveskdba-dev  Development  headers, CMake package, pkg-config file
#   veskdba         Tool         the command-line tool and its manual page
set(CPACK_PACKAGE_NAME veskdba)
set(CPACK_PACKAGE_VENDOR "VeskDBAccess developers")
set(CPACK_PACKAGE_CONTACT "VeskDBAccess developers")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL Runtime Development Tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies on other packages' libraries come from dpkg-shlibdeps, which
# finds the project's own libraries in the build tree and leaves them to the
# Depends written out below, at this exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/tarn/base ${PROJECT_BINARY_DIR}/tarn/codec
    ${PROJECT_BINARY_DIR}/tarn/dbaccess ${PROJECT_BINARY_DIR}/VeskDBAccess)
# A shlibs file, for packages built against the libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(VESKDBA_RUNTIME_PACKAGE libveskdba${PROJECT_VERSION_MAJOR})
set(VESKDBA_RUNTIME_DEPENDENCY "${VESKDBA_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VESKDBA_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Each description's first line is the package's summary.
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "VeskDBAccess shared libraries\n"
    "VeskDBAccess and its sibling libraries TarnBase, TarnCodec and TarnDBAccess:\n"
    "database access on SQLite and PostgreSQL that stores columns named\n"
    "TnEN16_, TnEN64_ or TnENEA_ hex-encoded, base64-encoded or encrypted.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libveskdba-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${VESKDBA_RUNTIME_DEPENDENCY})
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "VeskDBAccess development files\n"
    "Headers (include/VeskDBAccess), the CMake package VeskDBAccess and the\n"
    "pkg-config file veskdba for building against the VeskDBAccess libraries.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME veskdba)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION database)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS ${VESKDBA_RUNTIME_DEPENDENCY})
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
    "VeskDBAccess command-line tool\n"
    "veskdba writes key files, runs statements, puts and gets encoded values and\n"
    "files, and re-encrypts tables under a new key, on SQLite and PostgreSQL.")

include(CPack)
