/*
 * Gives callers shared ownership of a WindowAtoms object as plain void.
 */
#include "GlTestHarness.h"
#include "TestSupport.h"

namespace gltest
{
std::shared_ptr<void> internWindowManagerAtoms()
{
    return std::make_shared<testsupport::WindowAtoms>();
}
}
