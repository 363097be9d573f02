# Read by cpack before it writes each Windows package: the dates of
# package_time.cmake, and the setup program named as the zip, followed by
# -setup.
include(${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
