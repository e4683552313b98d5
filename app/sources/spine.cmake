# Shared records, bidirectional text, network interfaces and UDP discovery.
target_sources(flurbeam_core PRIVATE
  models/ordered_json_object.h models/ordered_json_object.cpp
  models/json_read.h models/json_read.cpp
  models/nearby_device.h models/nearby_device.cpp
  models/air_grab_session.h models/air_grab_session.cpp
  models/file_transfer.h models/file_transfer.cpp
  models/local_item.h models/local_item.cpp
  services/bidi_helper.h services/bidi_helper.cpp
  services/log_line.h services/log_line.cpp
  services/network_info_service.h services/network_info_service.cpp
  models/discovery_packet.h models/discovery_packet.cpp
  services/discovery_service.h services/discovery_service.cpp)
# Records take their optional fields as designated initializers
# ({.deviceType = "windows"}); g++ 12 warns about every field left out, which
# is the point of the defaults.
target_compile_options(flurbeam_core PUBLIC -Wno-missing-field-initializers)
