# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip.cmake: compresses a file as
# Debian wants its documentation compressed, without a shell, so that any
# path works, quotes and all.
execute_process(COMMAND gzip -9n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
