# Installs the build into a fresh folder and checks that every file a desktop needs is there.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
foreach(f bin/quorvinundelete bin/quorvin-recover
          share/applications/com.belvanta.QuorvinUndelete.desktop
          share/metainfo/com.belvanta.QuorvinUndelete.metainfo.xml
          share/icons/hicolor/scalable/apps/com.belvanta.QuorvinUndelete.svg
          share/icons/hicolor/48x48/apps/com.belvanta.QuorvinUndelete.png
          share/icons/hicolor/256x256/apps/com.belvanta.QuorvinUndelete.png)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
