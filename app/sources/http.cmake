# Peer HTTP API: receive folder, server, client and portal stream.
target_sources(flurbeam_core PRIVATE
  models/portal_event.h models/portal_event.cpp
  services/file_handler.h services/file_handler.cpp
  services/local_storage_service.h services/local_storage_service.cpp
  services/http_request_parser.h services/http_request_parser.cpp
  services/peer_api_json.h services/peer_api_json.cpp
  services/http_transfer_server.h services/http_transfer_server.cpp
  services/http_transfer_client.h services/http_transfer_client.cpp services/sigpipe_block.h
  services/portal_stream_client.h services/portal_stream_client.cpp)
