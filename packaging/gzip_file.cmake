# Compresses INPUT into OUTPUT as Debian ships documentation: the best
# compression, and no file name or time in the header, so that the bytes
# depend on the content alone.
# Usage: cmake -DINPUT=... -DOUTPUT=... -P gzip_file.cmake
execute_process(COMMAND gzip -9nc ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip ${INPUT}: ${result}")
endif()
