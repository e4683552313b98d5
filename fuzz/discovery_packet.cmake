# The discovery datagram reader with the records it reads, and the service
# that acts on what it read (with its socket writes captured, nothing sent). The sources are
# compiled into the target itself so that a fuzzing build instruments them.
set(_spine_app "${CMAKE_SOURCE_DIR}/app")
flurbeam_add_fuzzer(NAME fuzz_discovery_packet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_discovery_packet.cpp
          ${_spine_app}/models/discovery_packet.cpp ${_spine_app}/models/nearby_device.cpp
          ${_spine_app}/models/air_grab_session.cpp ${_spine_app}/models/file_transfer.cpp
          ${_spine_app}/models/json_read.cpp ${_spine_app}/models/ordered_json_object.cpp
          ${_spine_app}/services/bidi_helper.cpp ${_spine_app}/services/log_line.cpp
          ${_spine_app}/services/network_info_service.cpp
          ${_spine_app}/services/discovery_service.h ${_spine_app}/services/discovery_service.cpp
          ${_spine_app}/services/discovery_timing.cpp ${_spine_app}/services/timer_source.cpp
  LIBS Qt6::Core Qt6::Network)
target_include_directories(fuzz_discovery_packet PRIVATE "${CMAKE_SOURCE_DIR}" "${_spine_app}")
target_compile_options(fuzz_discovery_packet PRIVATE -Wno-missing-field-initializers)
