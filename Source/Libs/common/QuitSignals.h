#pragma once
// SIGTERM and SIGINT ask the running application to quit, as the close button does. The
// handler only writes to a pipe; the message thread reads it and asks the application.
namespace quitsignals
{
// Message thread, once the application object runs.
void install();
// Message thread, before the application object goes.
void remove();
}
