#pragma once
// The console's site database (Source/Libs/sitedb, with its device queries) and its active-alarm
// list (Source/Libs/sitetree), with the global pointers the console keeps to them.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "ActiveAlarms.h"
#include "SiteDatabase.h"

// Null whenever their object does not exist.
extern SiteDatabase* theSiteDatabase;
