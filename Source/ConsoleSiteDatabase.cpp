#include "ConsoleSiteDatabase.h"
#include "Logging.h"
#include "SiteDatabaseQueries.h"

SiteDatabase* theSiteDatabase = nullptr;

namespace
{
// The console's database answers device queries and the camera, decoder and directory requests
// too: every database made in this program gets them at construction.
const bool deviceQueriesRegistered = [] {
    registerSiteDatabaseQueries();
    return true;
}();
} // namespace
