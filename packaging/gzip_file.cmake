# gzip_file(IN OUT): OUT is IN compressed as the distribution keeps its
# manual pages and changelogs: at the best level, without the file's name
# and time, so the package is the same however often it is built. Run as a
# script too:  cmake -DIN=file -DOUT=file.gz -P gzip_file.cmake
function(gzip_file in out)
  find_program(ORVANEX_GZIP gzip)
  if(ORVANEX_GZIP)
    execute_process(COMMAND ${ORVANEX_GZIP} -9nc "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${in} (${rc})")
    endif()
  else()
    file(ARCHIVE_CREATE OUTPUT "${out}" PATHS "${in}" FORMAT raw COMPRESSION GZip
      COMPRESSION_LEVEL 9 MTIME 0)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED IN OR NOT DEFINED OUT)
    message(FATAL_ERROR "gzip_file.cmake needs -DIN=... -DOUT=...")
  endif()
  gzip_file("${IN}" "${OUT}")
endif()
