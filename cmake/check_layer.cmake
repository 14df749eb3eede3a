# Run by the build (qwt_layers.cmake): fails when a source of folder FOLDER
# (in DIR) includes a header of a project folder, a Qt module or QCustomPlot
# that is not in ALLOWED. FOLDERS and ALLOWED are comma-separated; ALLOWED
# names folders, Qt modules by their include folder (QtCore, QtWidgets) and
# "qcustomplot".
cmake_minimum_required(VERSION 3.22)
string(REPLACE "," ";" folders "${FOLDERS}")
string(REPLACE "," ";" allowed "${ALLOWED}")
set(any "^[ \t]*#[ \t]*include[ \t]*")
file(GLOB sources ${DIR}/*.h ${DIR}/*.cpp)
set(refused "")
foreach(src IN LISTS sources)
  file(STRINGS ${src} lines REGEX "${any}(\"[A-Za-z0-9_]+/|<Qt[A-Za-z]+/|<qcustomplot\\.h>)")
  foreach(line IN LISTS lines)
    set(need "")
    if(line MATCHES "${any}\"([A-Za-z0-9_]+)/")
      if(CMAKE_MATCH_1 IN_LIST folders)
        set(need ${CMAKE_MATCH_1})
      endif()
    elseif(line MATCHES "${any}<(Qt[A-Za-z]+)/")
      set(need ${CMAKE_MATCH_1})
    else()
      set(need qcustomplot)
    endif()
    if(need AND NOT need IN_LIST allowed)
      get_filename_component(name ${src} NAME)
      string(STRIP "${line}" line)
      list(APPEND refused "  ${FOLDER}/${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(refused)
  string(REPLACE ";" "\n" refused "${refused}")
  string(REPLACE ";" ", " allowed "${allowed}")
  message(FATAL_ERROR "Includes across layers in ${FOLDER}/, which may use ${allowed}:\n"
                      "${refused}\n"
                      "Link the library in ${FOLDER}/CMakeLists.txt where the layers allow it; "
                      "else move the code to a layer that may use it.")
endif()
file(WRITE ${STAMP} "")
