# Every outside library the build uses, looked up once, each as an imported
# target. Targets link these names and never spell an include path.
#   Boost::headers       Boost.Beast's HTTP parser (header-only)
#   Flurbeam::OpenCV     core, imgproc, imgcodecs, videoio
#   Flurbeam::XNNPACK    XNNPACK with pthreadpool (the hand models' runtime)
#   Flurbeam::FlatBuffers  the header that reads .tflite files
#   Flurbeam::ZXing      QR decoding
#   Flurbeam::QREncode   QR encoding
#   Flurbeam::Xcb        the X protocol, for tests that look at the X tree
#   Flurbeam::XcbXinerama  the X protocol with Xinerama, for the screen capture
#   Flurbeam::XcbXtest   the X protocol with XTEST, for tests that send real input events
#   QCoro::Core, QCoro::Network   coroutines over Qt types
find_package(PkgConfig REQUIRED)

find_package(Boost 1.74 REQUIRED CONFIG)

# Debian's OpenCV -dev packages per module ship neither a CMake package nor a
# pkg-config file, so its libraries are found one by one. Its headers are
# system headers: they warn under C++20.
find_path(FLURBEAM_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(Flurbeam::OpenCV INTERFACE IMPORTED GLOBAL)
target_include_directories(Flurbeam::OpenCV SYSTEM INTERFACE "${FLURBEAM_OPENCV_INCLUDE_DIR}")
foreach(_cv videoio imgcodecs imgproc core)
  find_library(FLURBEAM_OPENCV_${_cv}_LIBRARY opencv_${_cv} REQUIRED)
  target_link_libraries(Flurbeam::OpenCV INTERFACE "${FLURBEAM_OPENCV_${_cv}_LIBRARY}")
endforeach()

find_path(FLURBEAM_XNNPACK_INCLUDE_DIR xnnpack.h REQUIRED)
find_library(FLURBEAM_XNNPACK_LIBRARY XNNPACK REQUIRED)
find_library(FLURBEAM_PTHREADPOOL_LIBRARY pthreadpool REQUIRED)
add_library(Flurbeam::XNNPACK INTERFACE IMPORTED GLOBAL)
target_include_directories(Flurbeam::XNNPACK SYSTEM INTERFACE "${FLURBEAM_XNNPACK_INCLUDE_DIR}")
target_link_libraries(Flurbeam::XNNPACK INTERFACE "${FLURBEAM_XNNPACK_LIBRARY}" "${FLURBEAM_PTHREADPOOL_LIBRARY}")

pkg_check_modules(FLURBEAM_FLATBUFFERS REQUIRED IMPORTED_TARGET GLOBAL flatbuffers)
add_library(Flurbeam::FlatBuffers ALIAS PkgConfig::FLURBEAM_FLATBUFFERS)
pkg_check_modules(FLURBEAM_ZXING REQUIRED IMPORTED_TARGET GLOBAL zxing)
add_library(Flurbeam::ZXing INTERFACE IMPORTED GLOBAL)
target_link_libraries(Flurbeam::ZXing INTERFACE PkgConfig::FLURBEAM_ZXING)
target_compile_definitions(Flurbeam::ZXing INTERFACE ZX_USE_UTF8)
pkg_check_modules(FLURBEAM_QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
add_library(Flurbeam::QREncode ALIAS PkgConfig::FLURBEAM_QRENCODE)
pkg_check_modules(FLURBEAM_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
add_library(Flurbeam::Xcb ALIAS PkgConfig::FLURBEAM_XCB)
# Xinerama's monitor list, for the air-grab screen capture.
pkg_check_modules(FLURBEAM_XCB_XINERAMA REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-xinerama)
add_library(Flurbeam::XcbXinerama ALIAS PkgConfig::FLURBEAM_XCB_XINERAMA)
# Fake pointer and key input, for the end-to-end tests' GUI driver.
pkg_check_modules(FLURBEAM_XCB_XTEST REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-xtest)
add_library(Flurbeam::XcbXtest ALIAS PkgConfig::FLURBEAM_XCB_XTEST)

find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
