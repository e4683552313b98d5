# Tests of the set-up scripts.
add_test(NAME test_fetch_assets COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/test_fetch_assets.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(test_fetch_assets PROPERTIES LABELS unit TIMEOUT 60)
add_test(NAME test_wait_locks COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/test_wait_locks.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(test_wait_locks PROPERTIES LABELS unit TIMEOUT 120)
