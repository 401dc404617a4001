# Installs the build into a fresh folder and checks that every file a desktop needs is there.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
foreach(f bin/quorvinundelete bin/quorvin-recover bin/tamsun4
          share/man/man1/quorvin-recover.1.gz share/man/man1/quorvinundelete.1.gz share/man/man1/tamsun4.1.gz
          share/bash-completion/completions/quorvin-recover share/zsh/vendor-completions/_quorvin-recover
          share/doc/quorvin-undelete/copyright share/doc/quorvin-undelete/changelog.gz
          share/applications/com.belvanta.quorvinundelete.desktop
          share/metainfo/com.belvanta.quorvinundelete.metainfo.xml
          share/icons/hicolor/scalable/apps/com.belvanta.quorvinundelete.svg
          share/icons/hicolor/48x48/apps/com.belvanta.quorvinundelete.png
          share/icons/hicolor/256x256/apps/com.belvanta.quorvinundelete.png)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
