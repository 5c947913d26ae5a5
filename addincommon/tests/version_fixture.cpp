// A module with nothing in it but the file version the build gives it.
extern "C" int zv_version_fixture() { return 0; }
