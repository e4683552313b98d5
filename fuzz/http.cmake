# Readers of what peers send to the HTTP API. The readers' own sources are
# compiled into each target so that libFuzzer's coverage reaches them.
flurbeam_add_fuzzer(NAME fuzz_http_request_parser
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_request_parser.cpp
                            ${CMAKE_SOURCE_DIR}/app/services/http_request_parser.cpp
                    LIBS flurbeam_core)
flurbeam_add_fuzzer(NAME fuzz_peer_api_json
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_peer_api_json.cpp
                            ${CMAKE_SOURCE_DIR}/app/services/peer_api_json.cpp
                            ${CMAKE_SOURCE_DIR}/app/models/nearby_device.cpp
                            ${CMAKE_SOURCE_DIR}/app/models/air_grab_session.cpp
                            ${CMAKE_SOURCE_DIR}/app/models/json_read.cpp
                    LIBS flurbeam_core)
