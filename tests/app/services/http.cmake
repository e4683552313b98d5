# Peer HTTP API: parser, receive folder, server, client, portal stream.
flurbeam_add_test(NAME test_http_request_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_request_parser.cpp
                  LIBS flurbeam_core)
