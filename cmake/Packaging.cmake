# The Debian package (cpack -G DEB, run by scripts/package in the build tree the tests used): the
# programs in /usr/bin, man pages, shell completion, the copyright file and changelog, stripped
# binaries with their debug symbols in quorvin-undelete-dbgsym, dependencies from dpkg-shlibdeps.
include(GNUInstallDirs)
# Installing (and cpack) packs what is built; scripts/package builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(qu_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvin-undelete)
set(qu_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(qu_man_pages quorvin-recover quorvinundelete tamsun4)
set(qu_gz_files)
foreach(page ${qu_man_pages})
  list(APPEND qu_gz_files ${qu_gz_dir}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${qu_gz_dir}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qu_gz_dir}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/data/man/${page}.1 ${qu_gz_dir}/${page}.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/man/${page}.1
    VERBATIM)
  install(FILES ${qu_gz_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
list(APPEND qu_gz_files ${qu_gz_dir}/changelog.gz)
add_custom_command(
  OUTPUT ${qu_gz_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qu_gz_dir}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog ${qu_gz_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(qu_packaging_files ALL DEPENDS ${qu_gz_files})

install(FILES ${qu_gz_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${qu_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/quorvin-recover.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME quorvin-recover)
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/_quorvin-recover
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvin-undelete)
set(CPACK_PACKAGE_VENDOR Belvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Belvanta Support <support@belvanta.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# CPackDeb strips the binaries itself while it moves their debug symbols out.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.belvanta.com/quorvin/undelete")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover deleted photos from memory cards")
# The extended description: CPack indents the lines and marks the empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvin Undelete finds the photos, videos and sound files that were deleted
from a camera's memory card (FAT16, FAT32 or exFAT), shows them as
thumbnails and copies the chosen ones into a folder. The card is only ever
read.

The package holds the wizard quorvinundelete, the command-line program
quorvin-recover and the uninstaller tamsun4.")
include(CPack)
