# Desktop integration, the fleet timer and the Debian packages. Included at
# the end of the top-level CMakeLists.txt, after every target exists.
#
# Install components, one Debian package each (nvme-read goes with the
# window, so it can still be installed alone):
#   korvane         the window, its launcher entry, metainfo, icon and man
#                   page (the default for an install rule that names none)
#   nvme-read       the privileged reader, its polkit action and man page
#   korvane-report  the command, its man page, the timer, the alert rules and
#                   the Grafana dashboard

set(KORVANE_PROJECT_URL "https://korvane.invalid" CACHE STRING
    "Homepage of the project; the metainfo's screenshot addresses start with it")
# The About sheet shows it.
if(TARGET korvane_views)
    target_compile_definitions(korvane_views PRIVATE KORVANE_PROJECT_URL="${KORVANE_PROJECT_URL}")
endif()
# Relative to the prefix: systemd reads /usr/lib and /usr/local/lib alike.
set(KORVANE_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd service and timer of korvane-report are installed")
# Paths written into installed files (the service's command, the polkit
# action's program) are those of the prefix configured, so configure with the
# prefix you install to.

set(korvane_data ${PROJECT_SOURCE_DIR}/data)
set(korvane_data_out ${PROJECT_BINARY_DIR}/data)

# Man pages and changelogs are installed compressed, as Debian's are
# (gzip -9n: the same bytes at every build).
set(korvane_compressed)
file(MAKE_DIRECTORY ${korvane_data_out}/man)
function(korvane_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${output}"
        VERBATIM)
    set(korvane_compressed ${korvane_compressed} ${output} PARENT_SCOPE)
endfunction()
foreach(page korvane.1 korvane-report.1 korvane-nvme-read.8)
    korvane_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page} ${korvane_data_out}/man/${page}.gz)
endforeach()
korvane_gzip(${korvane_data}/debian/changelog ${korvane_data_out}/changelog.gz)
add_custom_target(korvane_compressed_docs ALL DEPENDS ${korvane_compressed})

# The application (built in app/ when it is there).
if(TARGET korvane)
    install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvane)
endif()

# Launcher entry, software-centre entry, man pages.
configure_file(${korvane_data}/io.korvane.Korvane.metainfo.xml.in
               ${korvane_data_out}/io.korvane.Korvane.metainfo.xml @ONLY)
install(FILES ${korvane_data}/io.korvane.Korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvane)
install(FILES ${korvane_data_out}/io.korvane.Korvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT korvane)
install(FILES ${korvane_data_out}/man/korvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane)
# The self-test program is described on the reader's page: a link to it.
file(CREATE_LINK korvane-nvme-read.8.gz ${korvane_data_out}/man/korvane-nvme-selftest.8.gz SYMBOLIC)
install(FILES ${korvane_data_out}/man/korvane-nvme-read.8.gz
              ${korvane_data_out}/man/korvane-nvme-selftest.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT nvme-read)
install(FILES ${korvane_data_out}/man/korvane-report.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane-report)

# The icon: the drawing itself, and the usual bitmap sizes made from it.
set(korvane_icon_svg ${korvane_data}/icons/io.korvane.Korvane.svg)
install(FILES ${korvane_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT korvane)
set(KORVANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
    set(icon_pngs)
    foreach(size ${KORVANE_ICON_SIZES})
        set(png ${korvane_data_out}/icons/${size}x${size}/io.korvane.Korvane.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${korvane_data_out}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${korvane_icon_svg}
            DEPENDS ${korvane_icon_svg}
            COMMENT "Icon ${size}x${size}")
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                COMPONENT korvane)
    endforeach()
    add_custom_target(korvane_icons ALL DEPENDS ${icon_pngs})
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the icon is installed as SVG only")
endif()

# The fleet timer: installed, never enabled by the installation.
configure_file(${korvane_data}/systemd/korvane-report.service.in
               ${korvane_data_out}/systemd/korvane-report.service @ONLY)
install(FILES ${korvane_data_out}/systemd/korvane-report.service
              ${korvane_data}/systemd/korvane-report.timer
        DESTINATION ${KORVANE_SYSTEMD_UNITDIR} COMPONENT korvane-report)
install(FILES ${korvane_data}/prometheus/korvane-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane-report/examples COMPONENT korvane-report)
install(FILES ${korvane_data}/grafana/korvane.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane-report/examples
        RENAME korvane-dashboard.json COMPONENT korvane-report)
# The licence and the changelog, where Debian looks for every package's.
foreach(package korvane korvane-report)
    install(FILES ${korvane_data}/debian/copyright ${korvane_data_out}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

# The Debian packages: scripts/package builds them from the release preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "The Korvane developers <korvane@korvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL korvane nvme-read korvane-report)
set(CPACK_COMPONENT_KORVANE_GROUP korvane)
set(CPACK_COMPONENT_NVME-READ_GROUP korvane)
set(CPACK_COMPONENT_KORVANE-REPORT_GROUP korvane-report)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvane)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVANE_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KORVANE_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_KORVANE_DESCRIPTION
    "desktop disk-health viewer for NVMe, SATA and USB disks
Korvane lists the physical disks of the machine (NVMe, SATA, USB, virtio)
and shows their identity, volumes and usage. It reads the SMART / health log
of NVMe disks and the ATA S.M.A.R.T. data of SATA disks (through udisks, ATA
pass-through or a small polkit-authorised reader) and shows a verdict, the
temperature, totals and an attribute table, with a tray item, desktop
notifications and a history of each disk, in English and Simplified Chinese.
The command korvane-report is in its own package.")
# Opened, not linked, when a disk needs udisks: no program names it for
# dpkg-shlibdeps.
set(CPACK_DEBIAN_KORVANE_PACKAGE_DEPENDS "libsystemd0")
set(CPACK_DEBIAN_KORVANE-REPORT_PACKAGE_DEPENDS "libsystemd0")
# The reader is started through pkexec, which asks polkitd; Qt's own texts
# (the save dialog, standard buttons, text fields' menus) speak the window's
# language with Qt's translations.
set(CPACK_DEBIAN_KORVANE_PACKAGE_RECOMMENDS "polkitd, pkexec, qt6-translations-l10n")
# smartmontools brings the drive database (what each drive model's attributes
# mean) and update-smart-drivedb. Only suggested: Debian's package also starts
# and enables smartd, a daemon Korvane does not need, and apt installs what is
# recommended; without it Korvane uses its own defaults and libatasmart's facts.
set(CPACK_DEBIAN_KORVANE_PACKAGE_SUGGESTS "korvane-report, smartmontools")
set(CPACK_DEBIAN_KORVANE_PACKAGE_CONTROL_EXTRA ${korvane_data}/debian/korvane/prerm)

set(CPACK_DEBIAN_KORVANE-REPORT_PACKAGE_NAME korvane-report)
set(CPACK_DEBIAN_KORVANE-REPORT_DESCRIPTION
    "disk health reports as text, JSON and Prometheus metrics
korvane-report prints the health report of every physical disk of the
machine (NVMe SMART / health log, ATA S.M.A.R.T. data of SATA disks), as
the Korvane application shows it, as text, as one JSON document or as
Prometheus metrics, and exports the disk history as CSV or JSON. A systemd
timer (not enabled) writes the metrics for node_exporter's textfile
collector every five minutes; sample alert rules and a Grafana dashboard
are included. It needs no Qt and no desktop.")
set(CPACK_DEBIAN_KORVANE-REPORT_PACKAGE_SUGGESTS "prometheus-node-exporter, smartmontools")
set(CPACK_DEBIAN_KORVANE-REPORT_PACKAGE_CONTROL_EXTRA
    ${korvane_data}/debian/korvane-report/postinst ${korvane_data}/debian/korvane-report/prerm)
include(CPack)
