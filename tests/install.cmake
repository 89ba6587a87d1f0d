# The installed tree, the embedding example and the manual page.
set(ZELK_INSTALL_CHECKS ${CMAKE_CURRENT_SOURCE_DIR}/install)

zelk_test(install.manual_page
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_manual.sh ${PROJECT_SOURCE_DIR}/man/zelk.1
          ${PROJECT_SOURCE_DIR}/src)
zelk_test(install.manual_page_lint
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_manual_lint.sh ${PROJECT_SOURCE_DIR}/man/zelk.1)
zelk_test(install.example
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_example.sh $<TARGET_FILE:pack_and_unpack>)
zelk_test(install.c_example
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_c_example.sh $<TARGET_FILE:pack_and_unpack_c>)
zelk_test(install.memory_example
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_memory_example.sh $<TARGET_FILE:pack_from_memory>)
zelk_test(install.installed_tree
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_install.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${PROJECT_VERSION})
zelk_test(install.pkg_config
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_pkg_config.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${PROJECT_VERSION})
# A build of its own, with a shared library.
zelk_test(install.shared_library
  COMMAND bash ${ZELK_INSTALL_CHECKS}/check_shared.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
          ${ZELK_C_ABI})

# A program linked with a sanitized library needs the sanitizers' runtime too.
set(zelk_consumer_flags "")
if(ZELK_SANITIZE)
  set(zelk_consumer_flags "-fsanitize=address,undefined")
endif()
set_tests_properties(install.installed_tree install.pkg_config install.shared_library PROPERTIES
  ENVIRONMENT "CXX=${CMAKE_CXX_COMPILER};CXXFLAGS=${zelk_consumer_flags}")
