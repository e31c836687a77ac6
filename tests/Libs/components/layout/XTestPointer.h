#pragma once
// The X display's pointer, moved and pressed through the server's test extension, as an
// operator's mouse would. Kept apart from the X headers, whose macros clash with other code.
#include <memory>

class XTestPointer
{
public:
    XTestPointer();
    ~XTestPointer();
    // False without a display or without the extension.
    bool ok() const;
    void moveTo(int x, int y);
    void button(bool down);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
