# The libraries of the tree and the direction they may include in.
#
# qax_add_library(<target> FOLDERS <folder>... [DEPENDS <target>...] [LIBS <lib>...]
#                 [SOURCES <file>...] [INCLUDES <dir>...])
#
# A folder such as qax-server/account names src/<folder> (the sources and private
# headers, globbed) and include/<folder> (the public headers, included as
# "<folder>/Name.h"; private ones by their bare name from their own folder).
# DEPENDS names the tree's libraries whose public headers this one includes; LIBS
# other libraries it links. Every library is recorded in the layer table that
# scripts/check-includes.py checks the include lines against.
function(qax_add_library name)
  cmake_parse_arguments(A "" "" "FOLDERS;DEPENDS;LIBS;SOURCES;INCLUDES" ${ARGN})
  set(sources ${A_SOURCES})
  foreach(folder ${A_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${A_INCLUDES})
    target_link_libraries(${name} PUBLIC ${A_DEPENDS} ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/include ${A_INCLUDES})
    target_link_libraries(${name} INTERFACE ${A_DEPENDS} ${A_LIBS})
  endif()
  set(dirs)
  foreach(folder ${A_FOLDERS})
    list(APPEND dirs src/${folder} include/${folder})
  endforeach()
  qax_record_layer(${name} "${A_FOLDERS}" "${dirs}" "${A_DEPENDS}")
endfunction()

# Records one entry of the layer table: the target, the include prefixes it owns,
# the folders (or files) of the tree that are its own, and what it depends on.
function(qax_record_layer name prefixes dirs depends)
  string(REPLACE ";" "," prefixes "${prefixes}")
  string(REPLACE ";" "," dirs "${dirs}")
  string(REPLACE ";" "," depends "${depends}")
  set_property(GLOBAL APPEND PROPERTY QAX_LAYERS "${name}|${prefixes}|${dirs}|${depends}")
endfunction()

# Writes the layer table to <build>/layers.txt, one library a line.
function(qax_write_layers)
  get_property(layers GLOBAL PROPERTY QAX_LAYERS)
  set(text "# target|include prefixes|own folders|depends on (written by CMake)\n")
  foreach(layer ${layers})
    string(APPEND text "${layer}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}")
endfunction()
