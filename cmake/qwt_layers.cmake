# Layer check. A folder's sources may include the headers of their own
# folder and of what their library links: the libraries it names, and what
# those pass on to their users (PUBLIC), Qt modules and QCustomPlot alike.
# The compiler alone lets a widget-free folder include <QtWidgets/QWidget>
# or <qcustomplot.h> (Qt's root include folder and /usr/include are on every
# path) and any project header that needs no more than its own libraries.
# The check stops the build on such includes before the library compiles.
#
#   qwt_check_layers(<folder>...)   once every folder's library exists
#
# Folder <f> holds the library qwt_<f>: src/<f>, or sim/ for qwt_sim.

# `lib` and everything it passes on to its users, transitively.
function(_qwt_passed_on lib out)
  set(done "")
  set(todo ${lib})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST done)
      continue()
    endif()
    list(APPEND done ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs)
      if(TARGET "${l}")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

function(qwt_check_layers)
  set(folders ${ARGN})
  foreach(f IN LISTS folders)
    set(lib qwt_${f})
    if(f STREQUAL "sim")
      set(dir ${PROJECT_SOURCE_DIR}/sim)
    else()
      set(dir ${PROJECT_SOURCE_DIR}/src/${f})
    endif()
    get_target_property(direct ${lib} LINK_LIBRARIES)
    set(reach "")
    foreach(l IN LISTS direct)
      if(TARGET "${l}")
        _qwt_passed_on(${l} passed)
        list(APPEND reach ${passed})
      endif()
    endforeach()
    set(allowed ${f})
    foreach(t IN LISTS reach)
      if(t MATCHES "^qwt_(.+)$" AND CMAKE_MATCH_1 IN_LIST folders)
        list(APPEND allowed ${CMAKE_MATCH_1})
      elseif(t MATCHES "^Qt5::(.+)$")
        list(APPEND allowed Qt${CMAKE_MATCH_1})
      elseif(t STREQUAL "QCustomPlot::QCustomPlot")
        list(APPEND allowed qcustomplot)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
    string(REPLACE ";" "," allowed_arg "${allowed}")
    string(REPLACE ";" "," folders_arg "${folders}")
    set(stamp ${CMAKE_BINARY_DIR}/layers/${f}.stamp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DFOLDER=${f} -DDIR=${dir} -DALLOWED=${allowed_arg}
              -DFOLDERS=${folders_arg} -DSTAMP=${stamp} -P ${script}
      DEPENDS ${sources} ${script}
      COMMENT "Checking the includes of ${f}/"
      VERBATIM)
    add_custom_target(${lib}_layer DEPENDS ${stamp})
    add_dependencies(${lib} ${lib}_layer)
  endforeach()
endfunction()
