# Lists the files of FOLDER with their sizes: cmake -DFOLDER=dir -P list-folder.cmake
file(GLOB entries RELATIVE ${CMAKE_CURRENT_BINARY_DIR}/${FOLDER} ${FOLDER}/*)
message("Files in ${FOLDER}:")
foreach(entry IN LISTS entries)
    file(SIZE ${FOLDER}/${entry} size)
    message("  ${entry}  ${size} bytes")
endforeach()
