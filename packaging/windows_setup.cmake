# Read by cpack before it writes each Windows package: the dates of
# package_time.cmake, and the setup program named as the zip, followed by
# -setup, with the names of its files taken once they are staged
# (setup_files.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/setup_files.cmake)
endif()
