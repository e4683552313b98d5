// A loadable module without the application entry point.
extern "C" __attribute__((visibility("default"))) int flurbeam_not_the_entry()
{
    return 0;
}
