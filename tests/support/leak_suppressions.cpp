// Read by LeakSanitizer in sanitized builds. Exiv2 keeps the XMP namespaces
// it meets in a registry of its own and loses the names it replaces there;
// that memory is the library's, and lives as long as the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Exiv2::XmpProperties::registerNs\n";
}
