# The source tree's layers: no include runs back up.
zelk_test(source_tree.layers
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/source_tree/check_layers.sh ${PROJECT_SOURCE_DIR})
