# Copies the delivered files beside the built executable: skins into Skins/, help pages into help/,
# and the files of data/ into the folder itself. A source folder that does not exist is skipped.
# Usage: cmake -DSRC=<source dir> -DDEST=<bin dir> -P stage-delivered.cmake
foreach(pair "skins|Skins" "help|help" "data|.")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(IS_DIRECTORY "${SRC}/${from}")
    file(COPY "${SRC}/${from}/" DESTINATION "${DEST}/${to}")
  endif()
endforeach()
