# Installation of the service for operators: the binary, the systemd unit with its system
# user, the manual page and the example configuration. Included from cmd/validator, where the
# target lives. The Debian package (debian/) holds exactly what these rules install, plus
# the configuration files under /etc/validator.
include(GNUInstallDirs)

set(VD_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit is installed, relative to the install prefix")
set(VD_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING
    "Where the system user definition is installed, relative to the install prefix")

# The unit names the installed binary, so it is made at install time, when the prefix of
# `cmake --install --prefix` is known.
install(CODE "
  set(VD_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(VD_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/deploy/validator.service.in\"
                 \"${CMAKE_BINARY_DIR}/deploy/validator.service\" @ONLY)
")

install(TARGETS validator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/deploy/validator.service DESTINATION ${VD_SYSTEMD_UNIT_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/deploy/validator.sysusers DESTINATION ${VD_SYSUSERS_DIR}
        RENAME validator.conf)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/validator.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/validator.yaml ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
