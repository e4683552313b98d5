# Shared helpers of the build. Each area of the tree adds its sources, tests,
# benchmarks and fuzz targets in fragment files of its own (*.cmake in the
# folders below), which the folder's CMakeLists.txt includes, so areas never
# edit one list together.

# Includes every *.cmake fragment below DIR, in a stable order.
function(flurbeam_include_fragments dir)
  file(GLOB_RECURSE _frags CONFIGURE_DEPENDS "${dir}/*.cmake")
  list(SORT _frags)
  foreach(_f IN LISTS _frags)
    include("${_f}")
  endforeach()
endfunction()
