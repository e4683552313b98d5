# Readers of what peers send to the HTTP API. The readers' own sources are
# compiled into each target so that libFuzzer's coverage reaches them.
flurbeam_add_fuzzer(NAME fuzz_http_request_parser
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_request_parser.cpp
                            ${CMAKE_SOURCE_DIR}/app/services/http_request_parser.cpp
                    LIBS flurbeam_core)
