target_sources(flurbeam_core PRIVATE
  models/direct_p2p_status.h
  models/direct_hotspot_info.h
  services/coro.h
  services/timer_source.h services/timer_source.cpp
  services/pairing_qr_payload.h services/pairing_qr_payload.cpp
  services/direct_p2p_service.h services/direct_p2p_service.cpp
  services/nearby_registry.h services/nearby_registry.cpp
  services/discovery_timing.cpp
  services/nearby_service.h services/nearby_service.cpp
  services/nearby_connection.cpp services/nearby_transfer_queue.cpp)
