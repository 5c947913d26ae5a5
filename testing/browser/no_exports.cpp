// A loadable module that is no plug-in: it exports none of the plug-in entry points.
extern "C" __attribute__((visibility("default"))) int zv_no_plugin_here() { return 0; }
