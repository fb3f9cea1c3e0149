# Each layer is an object library: every object file ends up in every program
# that links the layer, so no scheme registration (a static initialiser in its
# own file) can be dropped by the linker, and the layers may call each other
# without link-order games.
#
# nand_layer(<name> <dir>...) globs the .cpp files of the given directories
# (not recursive) into the object library <name>.
function(nand_layer name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    # An empty layer still exists as a target, so that programs can name it.
    set(stub ${CMAKE_BINARY_DIR}/layer_stub_${name}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// empty layer\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} OBJECT ${srcs})
  set_property(GLOBAL APPEND PROPERTY NAND_LAYERS ${name})
endfunction()

# The system's own layers, in the order a program links them.
set(NAND_SYSTEM_LAYERS lm alg nand bbm)

# nand_link(<target> <layer>...) links the given layers (object libraries)
# and the threads library into <target>.
function(nand_link target)
  foreach(layer IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE ${layer})
  endforeach()
  target_link_libraries(${target} PRIVATE Threads::Threads)
endfunction()
