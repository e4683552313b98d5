# Peer HTTP API: parser, receive folder, server, client, portal stream.
flurbeam_add_test(NAME test_http_request_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_request_parser.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_file_handler SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_file_handler.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_http_transfer_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_transfer_server.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_http_transfer_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_transfer_client.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_portal_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_portal_stream.cpp
                  LIBS flurbeam_core)
