// The entry of data/air_tracker.so: the webcam tracker with OpenCV and the
// hand detector, loaded by loadAirTracker when the camera first starts.
#include "services/hands/air_tracker.h"
#include "services/hands/windows_air_gesture_backend.h"

extern "C" Q_DECL_EXPORT flurbeam::AirTracker* flurbeam_make_air_tracker()
{
    return new flurbeam::WindowsAirGestureBackend();
}
