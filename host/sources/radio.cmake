# The radio links: the direct_p2p bridge, the task queue, DirectLinkManager and
# the platform radio layer. A static library without Qt Gui, so tests link it.
set(_radio "${CMAKE_SOURCE_DIR}/host")
add_library(flurbeam_radio STATIC
  ${_radio}/radio_records.h ${_radio}/radio_records.cpp
  ${_radio}/ble_credential_payloads.h ${_radio}/ble_credential_payloads.cpp
  ${_radio}/wlan_profile.h ${_radio}/wlan_profile.cpp
  ${_radio}/hotspot_address_lookup.h ${_radio}/hotspot_address_lookup.cpp
  ${_radio}/direct_link_manager.h ${_radio}/direct_link_manager.cpp
  ${_radio}/platform_task_queue.h ${_radio}/platform_task_queue.cpp
  ${_radio}/direct_p2p_bridge.h ${_radio}/direct_p2p_bridge.cpp
  ${_radio}/platform_events.h
  ${_radio}/platform/radio_platform.h ${_radio}/platform/radio_platform.cpp
  ${_radio}/platform/unsupported_radio_platform.h ${_radio}/platform/unsupported_radio_platform.cpp
  ${_radio}/platform/sim_radio_medium.h ${_radio}/platform/sim_radio_medium.cpp)
target_include_directories(flurbeam_radio PUBLIC "${CMAKE_SOURCE_DIR}" "${_radio}")
target_link_libraries(flurbeam_radio PUBLIC flurbeam_engine Qt6::Core Qt6::Network)
target_link_libraries(flurbeam PRIVATE flurbeam_radio)
