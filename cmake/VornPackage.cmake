# Installation and the Debian package.
#   cmake --install build/release --prefix /usr     lays out the application:
#     <prefix>/lib/vorn/vorn-desktop                  the shell
#     <prefix>/lib/vorn/service/vorn                  the backend, in the shell's resource folder
#     <prefix>/lib/vorn/service/libvorn_script.so     its script interpreter, opened from beside it
#     <prefix>/bin/vorn-desktop                       a link to the shell (it finds its resource
#                                                     folder through the link's target)
#     <prefix>/share/applications/vorn-desktop.desktop, <prefix>/share/icons/hicolor/*/apps/
#   cpack --config build/<preset>/CPackConfig.cmake   builds vorn_<version>_<arch>.deb, whose
#     dependencies dpkg-shlibdeps reads from the installed binaries.
if(NOT TARGET vorn-desktop OR NOT TARGET vorn)
  return()
endif()

include(GNUInstallDirs)
set(VORN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vorn)
install(TARGETS vorn-desktop RUNTIME DESTINATION ${VORN_INSTALL_DIR})
install(TARGETS vorn RUNTIME DESTINATION ${VORN_INSTALL_DIR}/service)
install(TARGETS vorn_script LIBRARY DESTINATION ${VORN_INSTALL_DIR}/service)
# The link is made in the build tree and installed as it is (a relative target).
set(vorn_link ${CMAKE_BINARY_DIR}/packaging/vorn-desktop)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(RELATIVE_PATH vorn_link_target /${CMAKE_INSTALL_BINDIR} /${VORN_INSTALL_DIR}/vorn-desktop)
file(CREATE_LINK ${vorn_link_target} ${vorn_link} SYMBOLIC)
install(FILES ${vorn_link} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/packaging/vorn-desktop.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/icons/32x32.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME vorn-desktop.png)
install(FILES ${PROJECT_SOURCE_DIR}/web/public/favicon/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME vorn-desktop.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vorn developers <vorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workbench for message brokers and data stores")
set(CPACK_PACKAGE_DESCRIPTION
    "Registers Kafka (with Schema Registry, Kafka Connect and ksqlDB), RabbitMQ, Artemis, NATS JetStream, Redis, Tarantool and etcd; manages their topics, queues, streams, keys and groups; reads, sends and purges messages; a REST client, scenarios and a SQL console.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened by the backend at their first use rather than linked, so dpkg-shlibdeps does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libpq5")
# xdg-open opens the log folder and links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
