# Peer HTTP API: receive folder, server, client and portal stream.
target_sources(flurbeam_core PRIVATE
  services/http_request_parser.h services/http_request_parser.cpp)
