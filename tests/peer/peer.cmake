# The headless peer: every tests/peer/*.cpp is one subcommand (plus main).
file(GLOB _peer_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
add_executable(flurbeam-peer ${_peer_sources})
set_target_properties(flurbeam-peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${FLURBEAM_BIN_DIR}")
target_link_libraries(flurbeam-peer PRIVATE flurbeam_core)
