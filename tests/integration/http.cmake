# Two flurbeam-peer processes in two network namespaces send files over HTTP.
add_test(NAME test_http_transfer_namespaces
         COMMAND "${CMAKE_SOURCE_DIR}/scripts/netns.sh" run --pair --
                 "${CMAKE_CURRENT_LIST_DIR}/http_transfer_netns.sh" "${FLURBEAM_BIN_DIR}/flurbeam-peer")
set_tests_properties(test_http_transfer_namespaces PROPERTIES
  LABELS integration TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
