target_sources(flurbeam PRIVATE platform_events.h
                                air_grab_bridge.cpp air_grab_bridge.h)
