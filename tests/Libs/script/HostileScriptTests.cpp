#include "ScriptTestSupport.h"
