#include "MainContentRouter.h"

// The console still carries its stand-in variable store, which cannot live beside the real
// one in one program; until it is replaced the main content component runs without a router.
std::unique_ptr<MainContentRouter> createMainContentRouter(MainContentComponent&)
{
    return nullptr;
}
