# libdivsufsort (Debian: libdivsufsort-dev), the suffix sort that the tests
# check the transform against and the benchmarks measure it beside. Sets
# Divsufsort_FOUND and defines the imported target Divsufsort::Divsufsort.
find_path(Divsufsort_INCLUDE_DIR divsufsort.h)
find_library(Divsufsort_LIBRARY divsufsort)
mark_as_advanced(Divsufsort_INCLUDE_DIR Divsufsort_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Divsufsort
  REQUIRED_VARS Divsufsort_LIBRARY Divsufsort_INCLUDE_DIR)

if(Divsufsort_FOUND AND NOT TARGET Divsufsort::Divsufsort)
  add_library(Divsufsort::Divsufsort UNKNOWN IMPORTED)
  set_target_properties(Divsufsort::Divsufsort PROPERTIES
    IMPORTED_LOCATION ${Divsufsort_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${Divsufsort_INCLUDE_DIR})
endif()
