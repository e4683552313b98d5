target_sources(flurbeam PRIVATE platform_events.h direct_p2p_bridge.cpp direct_p2p_bridge.h
                                air_grab_bridge.cpp air_grab_bridge.h)
