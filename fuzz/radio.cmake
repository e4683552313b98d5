# The Bluetooth LE credential decoders, fed with bytes from the air. The
# decoder sources are compiled into each target so that libFuzzer sees them.
set(_ble_sources "${CMAKE_SOURCE_DIR}/host/ble_credential_payloads.cpp" "${CMAKE_SOURCE_DIR}/host/radio_records.cpp")
foreach(_name fuzz_ble_manufacturer_payload fuzz_ble_service_data_payload)
  flurbeam_add_fuzzer(NAME ${_name} SOURCES ${_name}.cpp fuzz_ble_payload_checks.h ${_ble_sources} LIBS Qt6::Core)
  target_include_directories(${_name} PRIVATE "${CMAKE_SOURCE_DIR}/host")
endforeach()
